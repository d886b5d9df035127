#pragma once

namespace orvik {

// The store's one rule for observed fields: every assignment emits the field's change signal, also when the
// value is equal, so a view simply re-reads what it shows.
template <typename Owner, typename T>
void assignAndNotify(Owner* owner, T& field, const T& value, void (Owner::*changed)()) {
    field = value;
    emit(owner->*changed)();
}

}  // namespace orvik
