/*
 * Builds the voice page as a single titled section whose one row, a VoiceSettingsView, holds the
 * controls and works on the store.
 */
#include "settings/VoiceForm.h"

#include "settings/FormSection.h"
#include "settings/VoiceSettingsView.h"

namespace orvik {

VoiceForm::VoiceForm(PetStore& store, QWidget* parent) : SettingsForm(parent) {
    setObjectName(QStringLiteral("voiceForm"));
    FormSection* section =
        addSection(QStringLiteral("语音"),
                   QStringLiteral("开箱即用。若你有自己的语音服务账号，可在下方高级选项中填写。"));
    section->addRow(new VoiceSettingsView(store));
}

}  // namespace orvik
