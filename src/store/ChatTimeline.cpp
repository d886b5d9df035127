/*
 * Keeps the chat messages in one list and tells attached views about each change through the
 * QAbstractListModel protocol. Replacing the chat resets the model, a new message is announced as
 * an inserted row, and an edit by id finds its row through rowOf and then emits dataChanged. An
 * edit whose id is not found changes nothing and emits nothing.
 */
#include "store/ChatTimeline.h"

namespace orvik {

int ChatTimeline::rowCount(const QModelIndex& parent) const {
    // A valid parent is a message row, and messages have no children; returning the size here
    // would make a tree view nest the whole chat under each row.
    return parent.isValid() ? 0 : int(messages_.size());
}

QVariant ChatTimeline::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= messages_.size()) {
        return {};
    }
    const ChatMessage& message = messages_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case textRole:
            return message.text;
        case idRole:
            return message.id.toString(QUuid::WithoutBraces);
        case roleRole:
            return message.role == ChatMessage::Role::user ? QStringLiteral("user") : QStringLiteral("pet");
        default:
            return {};
    }
}

QHash<int, QByteArray> ChatTimeline::roleNames() const {
    return {{idRole, "messageId"}, {roleRole, "role"}, {textRole, "text"}};
}

void ChatTimeline::setMessages(const QList<ChatMessage>& messages) {
    beginResetModel();
    messages_ = messages;
    endResetModel();
}

void ChatTimeline::append(const ChatMessage& message) {
    // The size before the append is the new row's index: with three messages in the list, the
    // fourth goes in as row 3, which is both the first and the last inserted row.
    const int row = int(messages_.size());
    beginInsertRows(QModelIndex(), row, row);
    messages_.append(message);
    endInsertRows();
}

bool ChatTimeline::appendToken(const QUuid& id, const QString& token) {
    const int row = rowOf(id);
    if (row < 0) {
        return false;
    }
    // The text grows before either signal goes out, so a slot that reads the row already finds the
    // piece in it.
    messages_[row].text += token;
    emit textAppended(row, token);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::DisplayRole, textRole});
    return true;
}

bool ChatTimeline::setText(const QUuid& id, const QString& text) {
    const int row = rowOf(id);
    if (row < 0) {
        return false;
    }
    messages_[row].text = text;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::DisplayRole, textRole});
    return true;
}

std::optional<QString> ChatTimeline::text(const QUuid& id) const {
    const int row = rowOf(id);
    return row < 0 ? std::nullopt : std::optional(messages_.at(row).text);
}

int ChatTimeline::rowOf(const QUuid& id) const {
    // The index is signed so that the loop can end below zero; an empty list starts at -1 and
    // falls through to the return. If two messages shared an id, the later one would be found.
    for (qsizetype row = messages_.size() - 1; row >= 0; --row) {
        if (messages_.at(row).id == id) {
            return int(row);
        }
    }
    return -1;
}

}  // namespace orvik
