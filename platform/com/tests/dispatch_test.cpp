/*
 * Tests the dispatch layer through Counter, an object whose DispatchTable holds its property
 * getters, setters and method bodies as lambdas over count_. Counter's invoke and idOfName only
 * forward to that table. The tests cover calls made by id and by case-insensitive name, failures
 * returned as codes or thrown as RuntimeError with error information, event fan-out through a
 * ConnectionPoint, a PropertyBag that stores only values differing from their default, and ambient
 * properties answered per container. Each test builds its own objects.
 */
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include "platform/com/events.h"
#include "platform/com/propertybag.h"

using namespace platform;
using namespace platform::com;

namespace {

// A small object with one property, one read-only property and one method.
class Counter : public DispatchObject {
public:
    // The table's name is what errorInfo().source reports when one of its members fails, as the
    // failure test expects.
    Counter() : table_(QStringLiteral("Test.Counter")) {
        // The setter converts through toInt32, so the text "5" is accepted and a value past the
        // 32-bit range throws overflow before count_ changes.
        table_.property(
            QStringLiteral("Count"), 1, [this] { return Variant(count_); },
            [this](const Variant& v) {
                const auto n = v.toInt32();
                // A negative count is refused with the invalid-property-value error, 380 in the
                // test below, and count_ keeps its old value.
                if (n < 0) throw errors::invalidPropertyValue();
                count_ = n;
            });
        // Twice has only a getter, so a put on id 2 comes back as MemberNotFound.
        table_.property(QStringLiteral("Twice"), 2, [this] { return Variant(count_ * 2); });
        // Add adds its first argument to count_ and returns the new total.
        table_.method(QStringLiteral("Add"), 3, [this](Args& a) {
            count_ += a.at(0).toInt32();
            a.at(0) = Variant(0);  // a by-reference argument comes back changed
            return Variant(count_);
        });
    }
    HResult invoke(DispId id, InvokeKind kind, Args& args, Variant* result) override {
        return table_.invoke(id, kind, args, result);
    }
    DispId idOfName(const QString& name) const override { return table_.idOfName(name); }

private:
    DispatchTable table_;
    std::int32_t count_ = 0;
};

// Count starts at 0, so putting "5" makes it 5 and Twice reads 10 through a lowercase name. Add(3)
// then returns 8 and zeroes its argument in place.
TEST(Dispatch, GetsPutsAndCallsByIdentifierAndByName) {
    Counter c;
    putProperty(c, 1, Variant(QStringLiteral("5")));
    EXPECT_EQ(getProperty(c, 1).toInt32(), 5);
    EXPECT_EQ(getProperty(c, QStringLiteral("twice")).toInt32(), 10);
    Args args{Variant(3)};
    Variant r;
    ASSERT_EQ(c.invoke(3, InvokeKind::Method, args, &r), hr::Ok);
    EXPECT_EQ(r.toInt32(), 8);
    EXPECT_EQ(args[0].toInt32(), 0);
    // Name lookup ignores case; an unknown name gives dispid::Unknown instead of failing.
    EXPECT_EQ(c.idOfName(QStringLiteral("ADD")), 3);
    EXPECT_EQ(c.idOfName(QStringLiteral("Nothing")), dispid::Unknown);
}

// Called straight through invoke with no result pointer, each failure comes back as a code: a
// refused value, a put on a read-only property, an unknown id and a put with no argument.
TEST(Dispatch, FailuresComeBackAsResultCodesWithErrorInformation) {
    Counter c;
    Args one{Variant(-1)};
    Args none;
    const struct {
        DispId id;
        InvokeKind kind;
        Args* args;
        HResult expected;
    } cases[] = {
        {1, InvokeKind::Put, &one, static_cast<HResult>(0x800A017C)},  // 380
        {2, InvokeKind::Put, &one, hr::MemberNotFound},                // read-only
        {9, InvokeKind::Get, &none, hr::MemberNotFound},
        {1, InvokeKind::Put, &none, hr::BadParamCount},
    };
    for (const auto& k : cases) EXPECT_EQ(c.invoke(k.id, k.kind, *k.args, nullptr), k.expected);

    // putProperty, unlike invoke, throws the failure as a RuntimeError carrying its number,
    // description and source.
    try {
        putProperty(c, 1, Variant(-4));
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 380);
        EXPECT_EQ(e.description(), QStringLiteral("Invalid property value"));
        EXPECT_EQ(errorInfo().source, QStringLiteral("Test.Counter"));
    }
    // 1e12 does not fit in 32 bits, so toInt32 in the setter throws overflow, which must reach the
    // caller as a RuntimeError.
    EXPECT_THROW(putProperty(c, 1, Variant(1e12)), RuntimeError);  // overflow, not a crash
}

// The failing sink's exception does not stop the chain. The first sink sees 1 and writes 2. The
// second sees 2 with id 4, records 2*10+4 = 24 and writes 3, which is what the caller's argument
// holds after fire.
TEST(ConnectionPoint, EachSinkSeesWhatTheOneBeforeLeftAndTheLastOneWins) {
    ConnectionPoint cp;
    std::vector<int> seen;
    FunctionSink first([&](DispId, Args& a) {
        seen.push_back(a[0].toInt32());
        a[0] = Variant(std::int16_t(2));
    });
    FunctionSink failing([&](DispId, Args&) { throw RuntimeError(5, QStringLiteral("boom")); });
    FunctionSink second([&](DispId id, Args& a) {
        seen.push_back(a[0].toInt32() * 10 + id);
        a[0] = Variant(std::int16_t(3));
    });
    const unsigned c1 = cp.advise(&first);
    cp.advise(&failing);
    cp.advise(&second);
    Args a{Variant(std::int16_t(1))};
    cp.fire(4, a);
    EXPECT_EQ(seen, (std::vector<int>{1, 24}));
    EXPECT_EQ(a[0].toInt16(), 3);

    // A cookie unadvises once only, which leaves two sinks.
    EXPECT_TRUE(cp.unadvise(c1));
    EXPECT_FALSE(cp.unadvise(c1));
    EXPECT_EQ(cp.connectedCount(), 2);
}

// Text equal to its default and Val 0 against default 0 are not kept; FontSize 8.25 against 0 is.
// Writing FONTSIZE with its default removes the entry whatever the key's case.
TEST(PropertyBag, KeepsOnlyValuesThatDifferFromTheirDefaultAndReadsKeysInAnyCase) {
    PropertyBag bag;
    bag.write(QStringLiteral("Text"), Variant(QStringLiteral("Text1")),
              Variant(QStringLiteral("Text1")));
    bag.write(QStringLiteral("FontSize"), Variant(8.25f), Variant(0));
    bag.write(QStringLiteral("Val"), Variant(std::int16_t(0)), Variant(0));
    EXPECT_EQ(bag.keys(), QStringList{QStringLiteral("FontSize")});
    EXPECT_EQ(bag.read(QStringLiteral("fontsize"), Variant(1)).toSingle(), 8.25f);
    EXPECT_EQ(bag.read(QStringLiteral("Missing"), Variant(7)).toInt32(), 7);
    bag.write(QStringLiteral("FONTSIZE"), Variant(0), Variant(0));
    EXPECT_TRUE(bag.isEmpty());
}

}  // namespace

namespace {

// A container answers only the ids set on it, so -703 is missing on designer. A null container
// offers nothing and leaves v Empty.
TEST(AmbientProperties, AreAnsweredByTheContainerThatSetThemAndMissingElsewhere) {
    QObject designer, running;
    setAmbientProperty(&designer, dispid::AmbientUserMode, Variant(false));
    setAmbientProperty(&running, dispid::AmbientUserMode, Variant(true));
    setAmbientProperty(&running, -703, Variant(QStringLiteral("Tahoma")));
    const struct {
        const QObject* container;
        DispId id;
        bool offered;
        Variant value;
    } cases[] = {
        {&designer, dispid::AmbientUserMode, true, Variant(false)},
        {&running, dispid::AmbientUserMode, true, Variant(true)},
        {&running, -703, true, Variant(QStringLiteral("Tahoma"))},
        {&designer, -703, false, Variant()},
        {nullptr, dispid::AmbientUserMode, false, Variant()},
    };
    for (const auto& c : cases) {
        Variant v;
        EXPECT_EQ(ambientProperty(c.container, c.id, &v), c.offered) << c.id;
        EXPECT_EQ(v, c.value) << c.id;
    }
}

}  // namespace
