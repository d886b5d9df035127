/*
 * Builds the account page once, then keeps it current from a single method, refresh(), which runs
 * on each connected signal of the session and the view state. Button presses go to AccountActions,
 * whose results land in the session or the view state and come back to the page as those signals;
 * the press handlers never change a label themselves. Showing and hiding the page start and cancel
 * a capability fetch through onShow_.
 */
#include "settings/AccountForm.h"

#include <QPushButton>
#include <QShowEvent>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "settings/AccessWords.h"
#include "settings/ButtonRow.h"
#include "settings/FormSection.h"
#include "settings/SettingsViewState.h"
#include "settings/ToneLabel.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

using Tone = ToneLabel::Tone;
using TextStyle = PanelStyle::TextStyle;

// The label starts empty and without a parent; refresh() supplies the text. The object name is a
// fixed identifier, not something the user sees.
ToneLabel* valueLabel(const char* name, Tone tone = Tone::primary, TextStyle style = TextStyle::body) {
    auto* label = new ToneLabel(QString(), style, tone);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

// The account and access sections must be built before the first refresh(), which uses their
// labels and buttons without null checks. The closing call fills the rows, as no signal has
// arrived yet.
AccountForm::AccountForm(PetStore& store, AuthSession& auth, SettingsViewState& state,
                         const CloudConfig* cloudConfig, QWidget* parent)
    : SettingsForm(parent), links_{&store, &auth, cloudConfig, &state} {
    setObjectName(QStringLiteral("accountForm"));
    buildAccountSection();
    buildAccessSection();
    buildNotices();

    // The braced list has one element type, so a signal can join it only if its signature matches
    // the others'; one with different parameters needs its own connect.
    for (auto changed :
         {&AuthSession::isLoggedInChanged, &AuthSession::displayNameChanged, &AuthSession::emailChanged,
          &AuthSession::olAccessChanged, &AuthSession::lastErrorChanged, &AuthSession::loggingInChanged}) {
        connect(&auth, changed, this, &AccountForm::refresh);
    }
    for (auto changed : {&SettingsViewState::loggingInChanged, &SettingsViewState::chatEntitlementChanged,
                         &SettingsViewState::imageEntitlementChanged, &SettingsViewState::entBusyCapChanged,
                         &SettingsViewState::entMessageChanged}) {
        connect(&state, changed, this, &AccountForm::refresh);
    }
    refresh();
}

// A fetch may still be waiting when the page is destroyed, and the view state can outlive the
// page; cancelling keeps that fetch from writing to it.
AccountForm::~AccountForm() {
    onShow_.cancel();
}

void AccountForm::buildAccountSection() {
    FormSection* section = addSection(
        QStringLiteral("账号"), QStringLiteral("使用 OrvikLabs 账号登录后，即可申请开通对话与造宠等功能。"));
    status_ = valueLabel("accountStatus");
    section->addLabeledRow(QStringLiteral("状态"), status_);
    user_ = valueLabel("accountUser");
    // The returned row is kept as well as the label, so that refresh() can hide the caption
    // together with the value.
    userRow_ = section->addLabeledRow(QStringLiteral("用户"), user_);
    email_ = valueLabel("accountEmail");
    emailRow_ = section->addLabeledRow(QStringLiteral("邮箱"), email_);
    error_ = valueLabel("accountError", Tone::error, TextStyle::caption);
    error_->setWordWrap(true);
    section->addRow(error_);

    signButton_ = ButtonRow::button("signButton");
    connect(signButton_, &QPushButton::clicked, this, &AccountForm::pressSignButton);
    // The browser is another program: closing its tab tells us nothing, so the way out of a sign-in the user
    // left is offered here.
    cancelSignIn_ = ButtonRow::button("cancelSignIn", QStringLiteral("取消登录"));
    connect(cancelSignIn_, &QPushButton::clicked, this, [this] {
        if (links_.auth != nullptr) {
            links_.auth->cancelLogin();
        }
    });
    section->addRow(ButtonRow::row({signButton_, cancelSignIn_}));
}

void AccountForm::buildAccessSection() {
    FormSection* section = addSection(QStringLiteral("功能开通"),
                                      QStringLiteral("提交申请后请耐心等待审核。通过后退出并重新登录即可使用"
                                                     "。新建宠物：弹窗 → 形象 →「新建自定义宠物」。"));
    access_ = valueLabel("accessStatus");
    section->addLabeledRow(QStringLiteral("开通状态"), access_);
    chat_ = valueLabel("chatAccess");
    section->addLabeledRow(QStringLiteral("对话"), chat_);
    image_ = valueLabel("imageAccess");
    section->addLabeledRow(QStringLiteral("造宠"), image_);
    message_ = valueLabel("accessMessage", Tone::secondary, TextStyle::caption);
    message_->setWordWrap(true);
    section->addRow(message_);

    requestChat_ = ButtonRow::button("requestChat");
    requestImage_ = ButtonRow::button("requestImage");
    // The lambdas hold their own copy of the links, not `this`, so an action that is still waiting
    // doesn't depend on the form.
    const AccountLinks links = links_;
    connect(requestChat_, &QPushButton::clicked, this,
            [links] { AccountActions::requestCapability(links, QStringLiteral("chat")); });
    // The names must stay exactly "chat" and "image_gen": requestCapability picks the label to
    // write by them, and refresh() the button that reads 提交中….
    connect(requestImage_, &QPushButton::clicked, this,
            [links] { AccountActions::requestCapability(links, QStringLiteral("image_gen")); });
    section->addRow(ButtonRow::row({requestChat_, requestImage_}));

    refreshButton_ = ButtonRow::button("refreshAccess");
    refreshButton_->setText(QStringLiteral("刷新状态"));
    connect(refreshButton_, &QPushButton::clicked, this, [links] { AccountActions::refreshStatus(links); });
    section->addRow(ButtonRow::row({refreshButton_}));
}

void AccountForm::buildNotices() {
    // With no configuration or no notices the section is left out altogether, heading included.
    // The notices are read here once, during construction; refresh() doesn't touch them.
    if (links_.cloudConfig == nullptr || !links_.cloudConfig->current() ||
        links_.cloudConfig->current()->notices.isEmpty()) {
        return;
    }
    FormSection* section = addSection(QStringLiteral("公告"));
    section->setObjectName(QStringLiteral("notices"));
    for (const QString& notice : links_.cloudConfig->current()->notices) {
        auto* line = new ToneLabel(notice, TextStyle::callout, Tone::primary);
        line->setWordWrap(true);
        section->addRow(line);
    }
}

// Writes to widgets only and never to the session or the view state, so it can't set itself off
// again through the signals it is connected to. Each call sets every row from scratch, so the
// order in which signals arrive doesn't matter.
void AccountForm::refresh() {
    if (links_.auth == nullptr || links_.state == nullptr) {
        return;
    }
    const AuthSession& auth = *links_.auth;
    const SettingsViewState& state = *links_.state;
    const bool signedIn = auth.isLoggedIn();
    const bool accessOk = auth.hasProductAccess();
    // The session's own flag covers a sign-in started from a window that has closed since.
    const bool loggingIn = state.loggingIn() || auth.loggingIn();

    status_->setText(signedIn ? QStringLiteral("已登录") : QStringLiteral("未登录"));
    status_->setTone(signedIn ? Tone::primary : Tone::secondary);
    // A missing name becomes empty text in a hidden row. The row also hides after signing out,
    // even if the session still has a name.
    user_->setText(auth.displayName().value_or(QString()));
    FormSection::setRowVisible(userRow_, signedIn && auth.displayName().has_value());
    email_->setText(auth.email().value_or(QString()));
    FormSection::setRowVisible(emailRow_, signedIn && auth.email().has_value());
    const QString error = auth.lastError().value_or(QString());
    error_->setText(error);
    FormSection::setRowVisible(error_, !error.isEmpty());
    // Being signed in outranks loggingIn. While signIn is still fetching capabilities the flag
    // remains set, yet the button already reads 退出登录 and works, and 取消登录 is hidden.
    if (signedIn) {
        signButton_->setText(QStringLiteral("退出登录"));
        signButton_->setEnabled(true);
    } else {
        signButton_->setText(loggingIn ? QStringLiteral("登录中…")
                                       : QStringLiteral("使用 OrvikLabs 账号登录"));
        signButton_->setEnabled(!loggingIn);
    }
    cancelSignIn_->setVisible(!signedIn && loggingIn);

    // Access wins over the sign-in state: with it the row reads 已开通, without it 未开通 when signed in
    // and 未登录 otherwise.
    access_->setText(accessOk ? QStringLiteral("已开通")
                              : (signedIn ? QStringLiteral("未开通") : QStringLiteral("未登录")));
    access_->setTone(accessOk ? Tone::primary : Tone::secondary);
    // With access both labels read 已开通 whatever was stored; without it a stored "—" stays "—".
    chat_->setText(AccessWords::friendlyCapLabel(state.chatEntitlement(), accessOk));
    image_->setText(AccessWords::friendlyCapLabel(state.imageEntitlement(), accessOk));
    message_->setText(AccessWords::friendlyUserMessage(state.entMessage()));
    FormSection::setRowVisible(message_, !state.entMessage().isEmpty());

    // An empty optional equals no string, so with no request running both buttons show their
    // normal text.
    const std::optional<QString>& busy = state.entBusyCap();
    requestChat_->setText(busy == QStringLiteral("chat") ? QStringLiteral("提交中…")
                                                         : QStringLiteral("申请开通对话"));
    requestImage_->setText(busy == QStringLiteral("image_gen") ? QStringLiteral("提交中…")
                                                               : QStringLiteral("申请开通造宠"));
    // A request for either capability disables both buttons, so the page sends one at a time. With
    // access there is nothing left to ask for, and both stay disabled.
    const bool canRequest = signedIn && !busy && !accessOk;
    requestChat_->setEnabled(canRequest);
    requestImage_->setEnabled(canRequest);
    refreshButton_->setEnabled(signedIn);
}

void AccountForm::pressSignButton() {
    if (links_.auth == nullptr) {
        return;
    }
    // Decided by the session at the moment of the press, not by the button's text.
    if (links_.auth->isLoggedIn()) {
        AccountActions::signOut(links_);
    } else {
        AccountActions::signIn(links_);
    }
}

void AccountForm::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    if (event->spontaneous()) {
        return;  // the window came back from the dock or another desktop: the page was on screen all along
    }
    // Each showing needs a fresh token, since hideEvent() leaves the previous one cancelled and a
    // fetch given that one would write nothing.
    onShow_ = onShow_.renew();
    if (links_.auth != nullptr && links_.auth->isLoggedIn()) {
        // Passing the token ties this fetch to the current showing. The fetches from 刷新状态 and from
        // a capability request run without it and still write after the page is hidden.
        AccountActions::refreshEntitlements(links_, onShow_);
    }
}

void AccountForm::hideEvent(QHideEvent* event) {
    SettingsForm::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised.
    // The fetch goes on then, because showEvent() doesn't start another when the window returns.
    if (!event->spontaneous()) {
        onShow_.cancel();
    }
}

}  // namespace orvik
