#pragma once

#include <QString>
#include <QStringList>

namespace orvik {

// The small vocabulary in which the account page speaks about the two capabilities an administrator grants
// ("chat" and "image_gen"), and the fixed texts that stand in for server wording that names internal systems.
namespace AccessWords {

// A capability status from the cloud as a status word: "已开通" whenever the account has access, else by the
// lower-cased status: "approved" 已开通, "pending" 审核中, "rejected" 未通过, "revoked" 已停用, anything else
// 未开通.
QString friendlyStatus(const QString& status, bool accessOk);
// The status word shown for a label kept earlier (a status word, or a label in the store's own words).
QString friendlyCapLabel(const QString& label, bool accessOk);
// A server message as the user sees it: unchanged, unless it names a host, key, system or vendor, in which
// case one of three fixed texts takes its place.
QString friendlyUserMessage(const QString& message);
// The words that give a message away, in the order they are tried; the first is the sign-in server's host.
QStringList internalWords();

}  // namespace AccessWords
}  // namespace orvik
