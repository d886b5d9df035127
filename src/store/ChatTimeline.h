#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace orvik {

// One line of the chat timeline; a streamed reply grows in place.
struct ChatMessage {
    enum class Role { user, pet };
    QUuid id = QUuid::createUuid();
    Role role = Role::pet;
    QString text;
    bool operator==(const ChatMessage&) const = default;

    // A message with an id of its own.
    static ChatMessage of(Role role, QString text) {
        return ChatMessage{QUuid::createUuid(), role, std::move(text)};
    }
};

// The chat as a list model, one row per message. A streamed token changes the one row of its message
// (textAppended with the token, then dataChanged for that row), so a view repaints that bubble and nothing
// else, and one that follows textAppended need not read the whole text again; only replacing the whole chat
// resets the model. Main thread only.
class ChatTimeline : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { idRole = Qt::UserRole + 1, roleRole, textRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Qt::DisplayRole and textRole give the text, idRole the id as a string, roleRole "user" or "pet".
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatMessage>& messages() const { return messages_; }
    // Replaces the whole chat (history loaded, pet switched): one reset.
    void setMessages(const QList<ChatMessage>& messages);
    void append(const ChatMessage& message);
    // Adds a streamed piece to the message with that id; false when no row has it.
    bool appendToken(const QUuid& id, const QString& token);
    // Replaces the text of the message with that id (a reply cleared for a new attempt, an error text); false
    // when no row has it.
    bool setText(const QUuid& id, const QString& text);
    // The text of the message with that id; none when no row has it.
    std::optional<QString> text(const QUuid& id) const;

signals:
    // The text of `row` grew by `piece` at its end; the dataChanged that follows at once is the same change.
    void textAppended(int row, const QString& piece);

private:
    // The row of the message with that id, looked for from the end (the streamed reply is usually last); -1
    // when none.
    int rowOf(const QUuid& id) const;

    QList<ChatMessage> messages_;
};

}  // namespace orvik
