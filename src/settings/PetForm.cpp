/*
 * Builds the page with a status row for pet creation, a short guide and two optional advanced
 * sections. The status is a pure function of three flags, one from the store's account and two
 * from the sign-in session. Each of the connected signals leads to refreshStatus(), which reads
 * all three flags again, so the order in which they change does not matter.
 */
#include "settings/PetForm.h"

#include "cloud/AuthSession.h"
#include "settings/FormSection.h"
#include "settings/LLMSettingsView.h"
#include "settings/PetDashScopeKeyFields.h"
#include "settings/ToneLabel.h"
#include "store/PetStore.h"

namespace orvik {

PetForm::PetForm(PetStore& store, AuthSession& auth, QWidget* parent)
    : SettingsForm(parent), store_(&store), auth_(&auth) {
    setObjectName(QStringLiteral("petForm"));
    FormSection* guide = addSection(QStringLiteral("使用说明"));
    status_ = new ToneLabel({}, PanelStyle::TextStyle::body, ToneLabel::Tone::secondary);
    status_->setObjectName(QStringLiteral("creationStatus"));
    guide->addLabeledRow(QStringLiteral("造宠"), status_);
    auto* howTo =
        new ToneLabel(QStringLiteral("登录并开通后，即可上传图片生成会动的宠物。一般无需额外设置。"),
                      PanelStyle::TextStyle::caption, ToneLabel::Tone::secondary);
    howTo->setWordWrap(true);
    guide->addRow(howTo);

    addSection(QStringLiteral("高级 · 自有账号（可选）"),
               QStringLiteral("仅在你希望使用自己的云服务账号时填写；留空不影响正常使用。"))
        ->addRow(new PetDashScopeKeyFields);
    addSection(QStringLiteral("高级 · 对话模型（可选）"),
               QStringLiteral("默认即可聊天。只有需要换成自己的模型服务时，再填写下面选项。"))
        ->addRow(new LLMSettingsView);

    connect(&store.account(), &AccountState::productAccessGrantedChanged, this, &PetForm::refreshStatus);
    connect(&auth, &AuthSession::isLoggedInChanged, this, &PetForm::refreshStatus);
    connect(&auth, &AuthSession::olAccessChanged, this, &PetForm::refreshStatus);
    refreshStatus();
}

QString PetForm::creationStatus(bool productAccessGranted, bool loggedIn, bool hasProductAccess) {
    // A grant known to the store is enough even when signed out, while the session's own access
    // counts only with a login: (true, false, false) gives "已可用", but (false, false, true) gives
    // "请先登录".
    if (productAccessGranted || (loggedIn && hasProductAccess)) {
        return QStringLiteral("已可用");
    }
    return loggedIn ? QStringLiteral("待开通") : QStringLiteral("请先登录");
}

void PetForm::refreshStatus() {
    // Both pointers turn null when their object is destroyed; the last text then stays.
    if (store_ == nullptr || auth_ == nullptr) {
        return;
    }
    status_->setText(creationStatus(store_->account().productAccessGranted(), auth_->isLoggedIn(),
                                    auth_->hasProductAccess()));
}

}  // namespace orvik
