#pragma once

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>

namespace orvik::test {

// The rule every domain state keeps: writing a field emits its change signal, also when the value is equal.
// Checks every writable property of `state` by writing back the value it holds, twice. Returns how many
// fields were checked, so a test can tell that its state was not skipped.
inline int expectEveryWriteNotifies(QObject& state) {
    const QMetaObject* meta = state.metaObject();
    int checked = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable()) {
            continue;
        }
        EXPECT_TRUE(property.hasNotifySignal()) << property.name();
        QSignalSpy spy(&state, property.notifySignal());
        const QVariant value = property.read(&state);
        EXPECT_TRUE(property.write(&state, value)) << property.name();
        EXPECT_TRUE(property.write(&state, value)) << property.name();
        EXPECT_EQ(spy.count(), 2) << property.name();
        ++checked;
    }
    return checked;
}

}  // namespace orvik::test
