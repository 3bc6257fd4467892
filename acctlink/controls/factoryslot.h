// One replaceable factory, shared by every control the module makes: a binding for the real
// part, or none for the built-in fallback.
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
    template <typename Fallback>
    std::unique_ptr<T> Make() {
        Factory f;
        {
            std::lock_guard lock(m_lock);
            f = m_factory;
        }
        if (f) {
            if (auto made = f()) return made;
        }
        return std::make_unique<Fallback>();
    }

private:
    std::mutex m_lock;
    Factory m_factory;
};

}  // namespace acctlink::controls
