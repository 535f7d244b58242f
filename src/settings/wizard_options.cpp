/*
 * Maps the InitValues fields to keys of section SZIRA, opening the settings file afresh as a
 * private file on each call.
 */
#include "settings/wizard_options.h"

#include "settings/ini_file.h"

namespace zira {

namespace {
const QString kSection = QStringLiteral("SZIRA");
const QString kIntro = QStringLiteral("Intro");
const QString kAutoBkp = QStringLiteral("AutoBkp");
const QString kPwdReq = QStringLiteral("PwdReq");
} // namespace

void GetInitValues(InitValues &values, InitSender sender, const QString &settingsFile)
{
    if (sender != InitSender::WizardWindow && sender != InitSender::ConfigMenu)
        return;
    IniFile ini(settingsFile, IniFile::Access::Private);
    if (sender == InitSender::WizardWindow) {
        values.noIntro = ini.readBool(kSection, kIntro, false);
        // The value is read back below from memory, so autoBkp comes out true for the wizard
        // window even when this flush fails.
        ini.writeBool(kSection, kAutoBkp, true);
        ini.flush();
    }
    values.autoBkp = ini.readBool(kSection, kAutoBkp, true);
    values.pwdReq = ini.readBool(kSection, kPwdReq, false);
}

bool SetInitValues(const InitValues &values, const QString &settingsFile)
{
    IniFile ini(settingsFile, IniFile::Access::Private);
    // New keys are appended after the section's last entry, so a fresh file holds them in this
    // order.
    ini.writeBool(kSection, kIntro, values.noIntro);
    ini.writeBool(kSection, kAutoBkp, values.autoBkp);
    ini.writeBool(kSection, kPwdReq, values.pwdReq);
    return ini.flush();
}

} // namespace zira
