#pragma once

#include "LineStep.h"
#include "LinkStatus.h"
#include "ReceiveBuffer.h"
#include "UsbLink.h"

#include <QString>

#include <functional>
#include <limits>

class Clock;
class FtdiApi;
class EthernetPort;
class GpibBus;

// Shows that an exchange is waiting (the progress window and the activity strokes of the
// main window's status bar). Implemented by the application so that the link has no widgets.
class ActivitySink {
public:
    virtual ~ActivitySink() = default;
    virtual void ShowActivity(const QString& replySoFar) = 0;
};

// The exchange state that the serial, USB and Ethernet links share, one for the whole program.
struct LinkState {
    explicit LinkState(Clock& c) : clock(c) {}

    Clock& clock;
    ActivitySink* activity = nullptr;
    // The GPIB wrappers the drivers' GPIB route goes through; null where there are none, which
    // the route treats as a device that cannot be opened.
    GpibBus* gpib = nullptr;
    // The FTDI backend the USB route goes through; null where there is none, which the route
    // treats as an adapter that cannot be opened.
    FtdiApi* usb = nullptr;
    // The adapter the USB exchange talks to; each driver puts its own copy here first.
    UsbDeviceRecord CurrentUsbDevice;
    // Whether the USB adapter is open, went away during the last exchange, or could not be
    // opened.
    LinkStatus usbStatus;
    // While an operation runs, its USB exchanges keep the adapter open (see exchangeUsb).
    bool usbHold = false;
    HeldUsbDevice usbHeld;
    // What a USB read took past the end of its reply, still to be looked at.
    QString usbLeftover;
    // The Ethernet link's sockets and current module; null where there is none (no Ethernet
    // exchange then sends anything).
    EthernetPort* ethernet = nullptr;

    // Monotonic time of the last write, in ms; commands are paced from it.
    qint64 LastExchangeTime = std::numeric_limits<qint64>::min() / 2;
    // Monotonic time the last reply was complete, in ms. An answer queued behind it (the
    // instrument's own, after a doubled copy was read in its place) starts within a few
    // character times; the look for stray input before the next command waits that long.
    qint64 lastReplyAt = std::numeric_limits<qint64>::min() / 2;
    // Set when the USB adapter cannot be opened; a waiting serial read gives up when it sees it.
    bool LinkFailed = false;

    // Serial characters received but not yet handed out as a line.
    ReceiveBuffer serialBuffer;

    // Whether the replies still belong to the commands; every link reports here what it finds
    // waiting before a send.
    LineStep step;
    // For the exchange log, which the session writes after each exchange: input a link threw
    // away as no command's answer (late characters before a send), and what had come of a reply
    // that timed out.
    QString dropped;
    QString partialReply;
    // A GPIB read failed: the device's output queue may hold the rest of that reply, so the next
    // GPIB exchange clears the device before anything else.
    bool gpibClearDue = false;

    // The session counts the lines of a long reply for the window that waits for it.
    std::function<void(const QString& replySoFar)> watchReply;

    void showActivity(const QString& replySoFar) {
        if (activity) activity->ShowActivity(replySoFar);
        if (watchReply) watchReply(replySoFar);
    }
};
