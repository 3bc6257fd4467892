/*
 * Keeps key/value pairs in a vector in the order first written, and every lookup goes through
 * indexOf's linear scan that ignores case, so "Caption" and "caption" find and replace the same
 * entry.
 */
#include "platform/com/propertybag.h"

namespace platform::com {

int PropertyBag::indexOf(const QString& key) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first.compare(key, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

Variant PropertyBag::read(const QString& key, const Variant& defaultValue) const {
    const int i = indexOf(key);
    return i < 0 ? defaultValue : entries_[static_cast<size_t>(i)].second;
}

// Removing first moves a rewritten key to the end. A value equal to its default drops the key
// entirely, and a later read with that default gives it back.
void PropertyBag::write(const QString& key, const Variant& value, const Variant& defaultValue) {
    remove(key);
    if (!value.sameValueAs(defaultValue)) entries_.emplace_back(key, value);
}

void PropertyBag::set(const QString& key, const Variant& value) {
    const int i = indexOf(key);
    if (i < 0)
        entries_.emplace_back(key, value);
    else
        entries_[static_cast<size_t>(i)].second = value;
}

bool PropertyBag::contains(const QString& key) const { return indexOf(key) >= 0; }

void PropertyBag::remove(const QString& key) {
    const int i = indexOf(key);
    if (i >= 0) entries_.erase(entries_.begin() + i);
}

QStringList PropertyBag::keys() const {
    QStringList r;
    for (const auto& e : entries_) r << e.first;
    return r;
}

}  // namespace platform::com
