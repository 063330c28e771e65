#pragma once

struct Context;

// The current driver for the stored instrument family ("DVM1", default "2600"). It stays the
// driver of the whole run: a changed family takes effect at the next start. A stored USB
// adapter ("DVM1_Interface" = "USB" with "USB_SerialNumber") or Ethernet module is its link from
// the start.
void SelectDriverFromSettings(Context& ctx);
// The stored USB adapter or Ethernet module made the current driver's link, when one is stored
// whole; otherwise the driver stays on the link it has.
void ApplyStoredLink(Context& ctx);
