// A search component that fails its host on Search, served under the search component's
// program id: the connection text says how ("fault=crash", "abort", "hang", "stdout",
// "refuse"). A hang first leaves the host's process id in "search-hangs" in the current folder.
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

#include "client/accounting/searchids.h"
#include "platform/com/registry.h"

namespace {

namespace com = platform::com;
namespace id = accounting::ids::search;

const QUuid ClassId = QUuid::fromString(QStringLiteral("{6d1f3a52-0c4e-4b8e-9a51-1f0d5c7e2b90}"));

// Module state shared by every FaultySearch and by the factory. As a function-local static it
// exists from its first use, whichever entry point comes first.
com::ModuleState& Module() {
    static com::ModuleState state;
    return state;
}

// Keeps only the connection text the host sets. Search then ends or stalls the process, writes to
// standard output or throws, as that text chooses.
class FaultySearch : public com::DispatchObject {
public:
    // The token is taken from the shared module state for the object's whole life.
    // Module().canUnloadNow() answers from that same state.
    FaultySearch() : token_(Module()) {
        const auto ignored = [](const com::Variant&) {};
        table_.property(QStringLiteral("QBConnectionString"), id::QBConnectionString,
                        [this] { return com::Variant(fault_); },
                        [this](const com::Variant& v) { fault_ = v.toString(); });
        // The other search properties are accepted and dropped, and read back as empty variants. A
        // host that sets them before Search still gets to Search.
        for (const auto& [name, dispId] :
             {std::pair{"QueryType", id::QueryType}, std::pair{"NameStartsWith", id::NameStartsWith},
              std::pair{"ActiveStatus", id::ActiveStatus}})
            table_.property(QLatin1String(name), dispId, [] { return com::Variant(); }, ignored);
        table_.method(QStringLiteral("Reset"), id::Reset, [](com::Args&) { return com::Variant(); });
        // Read-only, and always zero.
        table_.property(QStringLiteral("ResultCount"), id::ResultCount,
                        [] { return com::Variant(static_cast<std::int32_t>(0)); });
        table_.method(QStringLiteral("Search"), id::Search, [this](com::Args&) {
            search();
            return com::Variant();
        });
    }
    // Both calls by id and name lookups go to the table filled in the constructor.
    com::HResult invoke(com::DispId dispId, com::InvokeKind kind, com::Args& args,
                        com::Variant* result) override {
        return table_.invoke(dispId, kind, args, result);
    }
    com::DispId idOfName(const QString& name) const override { return table_.idOfName(name); }

private:
    // Each fault text must match whole and exactly. Any other text, the empty one included, makes
    // Search return normally with nothing done.
    void search() {
        if (fault_ == QLatin1String("fault=crash")) {
            // The volatile pointer keeps the null write from being optimised away, so the process
            // dies by signal.
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        } else if (fault_ == QLatin1String("fault=abort")) {
            std::abort();
        } else if (fault_ == QLatin1String("fault=hang")) {
            // Named only once the id is in it: a test that sees the name reads the id.
            QFile mark(QStringLiteral("search-hangs.new"));
            // The id is written under a temporary name and only then renamed. If the open fails,
            // the rename finds no file and no mark appears.
            if (mark.open(QIODevice::WriteOnly)) mark.write(QByteArray::number(getpid()));
            mark.close();
            QFile::rename(mark.fileName(), QStringLiteral("search-hangs"));
            // pause() only returns after a signal is handled, so the loop never ends; only a
            // signal that kills the process stops it.
            for (;;) pause();
        } else if (fault_ == QLatin1String("fault=stdout")) {
            // printf writes each %% as a single %. The flush puts the text on the host's standard
            // output before Search returns.
            std::printf("W\tnot\ta\trow\nD\n%%%%\n");
            std::fflush(stdout);
        } else if (fault_ == QLatin1String("fault=refuse") && ++refused_ == 1) {
            throw platform::RuntimeError(1008, QStringLiteral("QuickBooks is busy."));
        }
    }

    com::ModuleState::ObjectToken token_;
    com::DispatchTable table_{QStringLiteral("Ledra.ObjSearch.1")};
    QString fault_;
    int refused_ = 0;
};

class Factory : public com::ClassFactory {
public:
    // The outer object is ignored. A null out-pointer gets the Pointer error before anything is
    // allocated.
    com::HResult createInstance(QObject*, com::DispatchObject** object) override {
        if (!object) return com::hr::Pointer;
        *object = new FaultySearch;
        return com::hr::Ok;
    }
    com::HResult lockServer(bool lock) override {
        lock ? Module().lock() : Module().unlock();
        return com::hr::Ok;
    }
};

// Does nothing: its address only serves modulePathOf, to find the library this code is in.
void Here() {}

// Register and unregister both build the entry here, so they always name the same class, ids and
// path.
com::ClassEntry Entry() {
    com::ClassEntry e;
    e.clsid = ClassId;
    e.description = QStringLiteral("Faulty search");
    e.progId = QStringLiteral("Ledra.ObjSearch.1");
    e.versionIndependentProgId = QStringLiteral("Ledra.ObjSearch");
    e.libraryPath = com::modulePathOf(reinterpret_cast<const void*>(&Here));
    return e;
}

}  // namespace

extern "C" com::HResult DllRegisterServer() { return com::ClassRegistry::registerClass(Entry()); }
extern "C" com::HResult DllUnregisterServer() {
    return com::ClassRegistry::unregisterClass(Entry());
}
// One static factory serves every request. Any other class id gets a null factory and
// ClassNotAvailable, and a null out-pointer is refused before it is written.
extern "C" com::HResult DllGetClassObject(const QUuid& clsid, com::ClassFactory** factory) {
    static Factory instance;
    if (!factory) return com::hr::Pointer;
    *factory = clsid == ClassId ? &instance : nullptr;
    return *factory ? com::hr::Ok : com::hr::ClassNotAvailable;
}
extern "C" com::HResult DllCanUnloadNow() { return Module().canUnloadNow(); }
