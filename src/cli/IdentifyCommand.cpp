// Who the instrument is and how it was reached.

#include "CliRunner.h"
#include "caldata/TableWriter.h"

using namespace Cli;

// Needs m_found to be set. Unlike the text form, it includes the maker.
QJsonObject CliRunner::identityJson() const {
    const Found& f = *m_found;
    return QJsonObject{{QStringLiteral("family"), f.family},
                       {QStringLiteral("maker"), f.identity.maker},
                       {QStringLiteral("model"), f.identity.model},
                       {QStringLiteral("serialNumber"), f.identity.serialNumber},
                       {QStringLiteral("version"), f.identity.version},
                       {QStringLiteral("link"), f.link}};
}

int CliRunner::identify() {
    const Found& f = *m_found;
    if (m_out.json()) {
        m_out.document(identityJson());
        return ExitCode::Ok;
    }
    // Each field goes through printableText, since it comes from the instrument or the link.
    m_out.text() << "family:        " << printableText(f.family) << '\n'
                 << "model:         " << printableText(f.identity.model) << '\n'
                 << "serial number: " << printableText(f.identity.serialNumber) << '\n'
                 << "version:       " << printableText(f.identity.version) << '\n'
                 << "link:          " << printableText(f.link) << Qt::endl;
    return ExitCode::Ok;
}
