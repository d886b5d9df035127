#pragma once

#include <QString>

namespace orvik {

// The one place that decides the user's home folder. It is $HOME when that is set and not empty; otherwise
// the account's home from the password database, which is also where the hook scripts and most command-line
// tools look, so the data folder we watch is the one they write to.
namespace UserHome {

// $HOME when set and not empty, else the account's home; QDir::homePath() when neither is known.
QString path();

// When HOME is unset or empty, sets it to path(), so QDir::homePath(), the standard locations and our child
// processes all agree with us. Call first thing in main, before any thread starts.
void adoptIntoEnvironment();

}  // namespace UserHome
}  // namespace orvik
