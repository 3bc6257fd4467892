// One replaceable factory, shared by every control the module makes: a binding of a host (a
// stand-in), or none for the production part.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace acctlink::controls {

template <typename T>
class FactorySlot {
public:
    using Factory = std::function<std::unique_ptr<T>()>;

    void Set(Factory f) {
        std::lock_guard lock(m_lock);
        m_factory = std::move(f);
    }
    std::unique_ptr<T> Make(const Factory& fallback) {
        Factory f;
        {
            std::lock_guard lock(m_lock);
            f = m_factory;
        }
        if (f) {
            if (auto made = f()) return made;
        }
        return fallback();
    }

private:
    std::mutex m_lock;
    Factory m_factory;
};

}  // namespace acctlink::controls
