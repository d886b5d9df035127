#pragma once

#include <QObject>

#include "core/ChatHealth.h"
#include "store/ChatTimeline.h"
#include "store/Observed.h"

namespace orvik {

// The chat: its timeline (a list model that a streamed token changes row by row), whether the pet is thinking
// and how the chat service is doing. Main thread only.
class ChatState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool thinking READ thinking WRITE setThinking NOTIFY thinkingChanged)
    Q_PROPERTY(orvik::ChatHealth chatHealth READ chatHealth WRITE setChatHealth NOTIFY chatHealthChanged)
    Q_PROPERTY(orvik::ChatTimeline* messages READ timeline CONSTANT)

public:
    using QObject::QObject;

    bool thinking() const { return thinking_; }
    ChatHealth chatHealth() const { return chatHealth_; }
    ChatTimeline* timeline() { return &timeline_; }
    const ChatTimeline* timeline() const { return &timeline_; }
    const QList<ChatMessage>& messages() const { return timeline_.messages(); }

    void setThinking(bool v) { assignAndNotify(this, thinking_, v, &ChatState::thinkingChanged); }
    void setChatHealth(ChatHealth v) { assignAndNotify(this, chatHealth_, v, &ChatState::chatHealthChanged); }
    void setMessages(const QList<ChatMessage>& messages) { timeline_.setMessages(messages); }

signals:
    void thinkingChanged();
    void chatHealthChanged();

private:
    bool thinking_ = false;
    ChatHealth chatHealth_ = ChatHealth::checking;
    ChatTimeline timeline_;
};

}  // namespace orvik
