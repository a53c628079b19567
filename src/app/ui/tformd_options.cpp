// The main window's options handler: the installation options dialog, opened by its button or by Connect.
#include "app/support_package.h"
#include "app/ui/tformd.h"
#include "core/settings_keys.h"
#include "dialogs/tkdoptions.h"
#include "dialogs/tlocations.h"
#include "dialogs/ttechsupport.h"

#include <QPushButton>

namespace k4m {

void TformD::bOptionsClick(bool fromButton) {
    if (!Profile) return;
    // Until options were saved once, the button only points to Connect, which opens them first.
    const std::string dataFolder = Profile->readString(profile::kGeneral, profile::DataFolder, kMissing);
    if (dataFolder == kMissing && fromButton) {
        ModalPrompt(PromptAcknowledge, QStringLiteral("SPECIFY OPTIONS"),
                    QStringLiteral("Please click [Connect] to select the installation options"), QStringLiteral("OK"),
                    QString());
        return;
    }

    TLocations dialog(
        TLocationsContext{
            .platform = m_platform,
            .profile = *Profile,
            .folders = Folders,
            .current = {Folders.dataFolder, Folders.vst64Folder, Folders.vst32Folder, Choices, GUIScale},
            .kd3DataFolder = KD3DataFolder,
            .offlineMode = OfflineMode,
            .reinstallNeeded = ReinstallNeeded,
            .hideBulkButtons =
                [this] {
                    m_facts.allRowsButtons = false;
                    applyPhase();
                },
            .changeModeActions = [this](const OptionsChange& change, TLocations& d) { changeModeActions(change, d); },
        },
        this);
    dialog.ChangeMode = fromButton;
    const int result = dialog.exec();
    // OK records the offline choice before its checks, so it may have changed even when the dialog was cancelled.
    Shared.createOffline = Choices.CreateOffline;
    OptionsAccepted = result == QDialog::Accepted;
    // A close asked for while the data folder was copied is carried out now that the copy is over.
    if (m_closePending) {
        closeAfterCancelledWait();
        return;
    }
    if (fromButton && OptionsAccepted) applyChangedOptions();
}

void TformD::bKDOptionsClick() {
    PluginOptions values = Plugin;
    TKDOptions dialog(values, Folders.pluginSettingsPath(), this);
    // OK keeps the values in memory even when no settings file exists yet; Cancel changes nothing.
    if (dialog.exec() == QDialog::Accepted) Plugin = values;
}

void TformD::btechSupportClick() {
    TTechSupport dialog(
        m_platform, [this] { return buildSupportZip(Folders.profilePath(), log.lines(), Folders.productFolder); },
        supportZipPath(Folders.profilePath()), Server.support, supportMailLink(Server.support), this);
    dialog.exec();
}

} // namespace k4m
