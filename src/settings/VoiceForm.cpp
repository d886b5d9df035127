#include "settings/VoiceForm.h"

namespace orvik {

VoiceForm::VoiceForm(PetStore&, QWidget* parent) : SettingsForm(parent) {
    setObjectName(QStringLiteral("voiceForm"));
    addSection(QStringLiteral("语音"),
               QStringLiteral("开箱即用。若你有自己的语音服务账号，可在下方高级选项中填写。"));
}

}  // namespace orvik
