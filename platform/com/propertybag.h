#pragma once
// The saved state of a component on its host's window: values by key, keys matched without
// regard to case, kept in the order they were written.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

namespace platform::com {

class PropertyBag {
public:
    // The stored value, or `defaultValue` when the key is missing.
    Variant read(const QString& key, const Variant& defaultValue) const;
    // Stores `value` unless it equals `defaultValue`, in which case the key is left out.
    void write(const QString& key, const Variant& value, const Variant& defaultValue);
    // Stores a value as it is, the way a host fills the bag from a window's design.
    void set(const QString& key, const Variant& value);
    bool contains(const QString& key) const;
    void remove(const QString& key);
    QStringList keys() const;
    bool isEmpty() const { return entries_.empty(); }

private:
    int indexOf(const QString& key) const;
    std::vector<std::pair<QString, Variant>> entries_;
};

}  // namespace platform::com
