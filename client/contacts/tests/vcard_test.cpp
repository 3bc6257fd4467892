/*
 * Checks vcard::Parse, which reads vCard bytes into Card records: a full name, a mobile number,
 * the label of a number of unknown kind, and whether the card is a group. Each case pairs input
 * bytes with the expected cards, and expectCards compares them in order, field by field. The
 * tables cover the 2.1, 3.0 and 4.0 forms, damaged and unusual cards, character sets, and files in
 * every form the test support offers. Parse can also collect the names of character sets it does
 * not know. A global counter of parameter bytes lets one test bound the work a long folded line
 * costs.
 */
#include "client/contacts/vcard.h"

#include <gtest/gtest.h>

#include "platform/testsupport/outsidefiles.h"

namespace {

// One card as it should be read; label defaults to empty, so rows for numbers of a known kind list
// only three fields.
struct Expected {
    QString name;
    QString mobile;
    bool group;
    QString label = {};  // the words of a number of unknown kind
};

// what names the row in the trace; text is raw bytes, so rows can hold 8-bit input and byte-order
// marks.
struct Case {
    const char* what;
    QByteArray text;
    std::vector<Expected> cards;
};

// An ASSERT failure here returns only from this helper, so a count mismatch skips that row's field
// checks while the calling loop goes on to the next row.
void expectCards(const std::vector<vcard::Card>& cards, const std::vector<Expected>& expected) {
    ASSERT_EQ(cards.size(), expected.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // The streamed index shows which card differs.
        EXPECT_EQ(cards[i].FullName, expected[i].name) << i;
        EXPECT_EQ(cards[i].Mobile, expected[i].mobile) << i;
        EXPECT_EQ(cards[i].IsGroup, expected[i].group) << i;
        EXPECT_EQ(cards[i].MobileLabel, expected[i].label) << i;
    }
}

// The rows show these rules. Mobile is filled only from a number marked as a mobile: CELL in any
// case, bare or in a TYPE list, or an Apple label. A home number alone leaves Mobile empty. A tel:
// URI loses its scheme and any phone-context but keeps an extension. In 3.0, a folded line drops
// its line end and the single blank or tab after it, so "Mar" and " garet" join as "Margaret".
TEST(VCardReader, Table) {
    // A nested card, and any line outside a card, is skipped, and a byte-order mark is passed
    // over. KIND:group and X-ADDRESSBOOKSERVER-KIND:group set IsGroup. A card with only ORG takes
    // ORG's first part as its name. Among several mobiles, the first one marked preferred wins,
    // whether PREF is in a TYPE list, is its own TYPE, or is a 4.0 PREF parameter. A number under
    // an Apple label naming no kind becomes the mobile, with MobileLabel set, only when the card
    // has no other mobile. A card that never ends still counts.
    const Case cases[] = {
        {"version 2.1, bare type, quoted-printable name with a soft break",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Anne\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:"
         "Ren=C3=A9e =\r\nLee\r\n"
         "TEL;HOME;VOICE:02 9999 0000\r\nTEL;CELL;VOICE:0412 345 678\r\nEND:VCARD\r\n",
         {{QStringLiteral("Ren\u00e9e Lee"), QStringLiteral("0412 345 678"), false}}},
        {"version 3.0, TYPE list, escapes, LF line ends, grouped property",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Smith\\, John\\; Jr\\nII\\\\\nitem1.TEL;TYPE=VOICE,CELL:+61 "
         "412 000 111\n"
         "TEL;TYPE=CELL:0499 999 999\nEND:VCARD\n",
         {{QStringLiteral("Smith, John; Jr\nII\\"), QStringLiteral("+61 412 000 111"), false}}},
        {"version 4.0, quoted type list and tel: URI",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bo "
         "Ng\r\nTEL;VALUE=uri;TYPE=\"voice,cell\":tel:+61-412-222-333\r\nEND:VCARD\r\n",
         {{QStringLiteral("Bo Ng"), QStringLiteral("+61-412-222-333"), false}}},
        {"tel: URI with an extension and a context (Thunderbird)",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Cy Ho\r\nTEL;TYPE=cell;VALUE=uri:tel:+61-412-333-444;"
         "ext=7\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nFN:Di Wu\r\nTEL;VALUE=uri;TYPE="
         "cell:tel:0412-555-666;phone-context=+61\r\nEND:VCARD\r\n",
         {{QStringLiteral("Cy Ho"), QStringLiteral("+61-412-333-444;ext=7"), false},
          {QStringLiteral("Di Wu"), QStringLiteral("0412-555-666"), false}}},
        {"a folded line, blank and tab continuations",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alexandra Mar\r\n "
         "garet\r\n\tWhite\r\nTEL;TYPE=cell:0412\r\n 111 222\r\nEND:VCARD\r\n",
         {{QStringLiteral("Alexandra MargaretWhite"), QStringLiteral("0412111 222"), false}}},
        {"group cards of 4.0 and 3.0, then a person; no mobile",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Staff\r\nMEMBER:urn:uuid:1\r\nEND:"
         "VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Friends\r\nEND:"
         "VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:individual\r\nFN:Al\r\nTEL;TYPE=home:"
         "0299990000\r\nEND:VCARD\r\n",
         {{QStringLiteral("Staff"), QString(), true},
          {QStringLiteral("Friends"), QString(), true},
          {QStringLiteral("Al"), QString(), false}}},
        {"nested card and text outside cards are passed over",
         "junk\r\nFN:Outside\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:Boss\r\nAGENT:\r\nBEGIN:"
         "VCARD\r\nFN:Agent\r\n"
         "TEL;CELL:0400000000\r\nEND:VCARD\r\nTEL;CELL:0411111111\r\nEND:VCARD\r\n",
         {{QStringLiteral("Boss"), QStringLiteral("0411111111"), false}}},
        {"a UTF-8 byte-order mark before the first card",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:First\r\nTEL;TYPE=CELL:0412000001\r\n"
         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Second\r\nTEL;TYPE=CELL:0412000002\r\n"
         "END:VCARD\r\n",
         {{QStringLiteral("First"), QStringLiteral("0412000001"), false},
          {QStringLiteral("Second"), QStringLiteral("0412000002"), false}}},
        {"2.1 soft breaks before lines that begin with a blank",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:Front=\r\n Office\r\n"
         "TEL;CELL:0412 000 001\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:Reception=\r\n Desk=\r\n"
         "\t2\r\nTEL;CELL:0412 000 002\r\nEND:VCARD\r\n",
         {{QStringLiteral("Front Office"), QStringLiteral("0412 000 001"), false},
          {QStringLiteral("Reception Desk\t2"), QStringLiteral("0412 000 002"), false}}},
        {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"an empty file", "", {}},
        {"a company's card of ORG alone is named by its organisation",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Harbour Physio;Front desk\r\nTEL;TYPE=CELL:0412 000 "
         "009\r\nEND:VCARD\r\n",
         {{QStringLiteral("Harbour Physio"), QStringLiteral("0412 000 009"), false}}},
        {"the preferred of several mobiles, 3.0 and 4.0",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Many\r\nTEL;TYPE=HOME:02 1\r\nTEL;TYPE=WORK:02 2\r\n"
         "TEL;TYPE=CELL:0412 000 001\r\nTEL;TYPE=CELL:0412 000 002\r\nTEL;TYPE=FAX:02 3\r\n"
         "TEL;TYPE=PAGER:02 4\r\nTEL;TYPE=CELL,PREF:0412 000 007\r\nTEL;TYPE=CELL:0412 000 "
         "008\r\nTEL;TYPE=VOICE:02 5\r\nTEL;TYPE=CELL;TYPE=PREF:0412 000 010\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Four\r\nTEL;TYPE=cell:0412 000 011\r\n"
         "TEL;TYPE=cell;PREF=1:0412 000 012\r\nEND:VCARD\r\n",
         {{QStringLiteral("Many"), QStringLiteral("0412 000 007"), false},
          {QStringLiteral("Four"), QStringLiteral("0412 000 012"), false}}},
        {"Apple: the only mobile labelled in words, custom and stock",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
         "item1.TEL;type=pref:+61 412 000 021\r\nitem1.X-ABLabel:Work mobile\r\n"
         "TEL;type=HOME;type=VOICE:02 9876 0000\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Ng\r\nitem2.TEL:0412 000 022\r\n"
         "item2.X-ABLabel:_$!<Mobile>!$_\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Ho\r\nitem1.TEL:02 9876 0001\r\n"
         "item1.X-ABLabel:_$!<HomeFAX>!$_\r\nitem2.TEL:0412 000 023\r\n"
         "item2.X-ABLabel:Handy\r\nEND:VCARD\r\n",
         {{QStringLiteral("Ann Lee"), QStringLiteral("+61 412 000 021"), false},
          {QStringLiteral("Bo Ng"), QStringLiteral("0412 000 022"), false},
          {QStringLiteral("Cy Ho"), QStringLiteral("0412 000 023"), false}}},
        {"Apple: a number labelled in words that name no kind is shown with them",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Di Wu\r\nitem1.TEL:0412 000 024\r\n"
         "item1.X-ABLabel:Clinic\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ed Yu\r\nitem1.TEL:0412 000 025\r\n"
         "item1.X-ABLabel:Clinic\r\nTEL;TYPE=CELL:0412 000 026\r\nEND:VCARD\r\n",
         {{QStringLiteral("Di Wu"), QStringLiteral("0412 000 024"), false,
           QStringLiteral("Clinic")},
          {QStringLiteral("Ed Yu"), QStringLiteral("0412 000 026"), false}}},
        {"an extension stays with the number, to be refused by name",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fay\r\nTEL;TYPE=CELL:+61 412 000 027;ext=99\r\n"
         "END:VCARD\r\n",
         {{QStringLiteral("Fay"), QStringLiteral("+61 412 000 027;ext=99"), false}}},
        {"a card never ended is read to the end of the file",
         "BEGIN:VCARD\r\nFN:Half\r\n",
         {{QStringLiteral("Half"), QString(), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectCards(vcard::Parse(c.text), c.cards);
    }
}

// Address books as programs save them: a 2.1 card of a desktop mail program, a 3.0 card with
// its text in the file's own coding and no CHARSET, a 2.1 card with N and no FN; every line end,
// coding and mark; files joined, also where one ends without a line end after END:VCARD.
TEST(VCardReader, ReadsEveryLineEndCodingAndJoinedFile) {
    // Three cards: a 2.1 card with both N and FN, a 3.0 card whose non-ASCII name is in the file's
    // own coding with no CHARSET, and a 2.1 card with N alone.
    const QStringList lines = {
        QStringLiteral("BEGIN:VCARD"),
        QStringLiteral("VERSION:2.1"),
        QStringLiteral("N:Able;Ann"),
        QStringLiteral("FN:Ann Able"),
        QStringLiteral("TEL;CELL;VOICE:0412 000 001"),
        QStringLiteral("END:VCARD"),
        QStringLiteral("BEGIN:VCARD"),
        QStringLiteral("VERSION:3.0"),
        QStringLiteral("FN:Jos\u00e9 M\u00fcller \u20ac"),
        QStringLiteral("TEL;TYPE=CELL:0412 000 002"),
        QStringLiteral("END:VCARD"),
        QStringLiteral("BEGIN:VCARD"),
        QStringLiteral("VERSION:2.1"),
        QStringLiteral("N:Baker;Bob;;;"),
        QStringLiteral("TEL;CELL:0412 000 003"),
        QStringLiteral("END:VCARD"),
    };
    // N "Baker;Bob;;;" becomes "Bob Baker": the given name, then the family name, with the empty
    // parts dropped.
    const std::vector<Expected> one = {
        {QStringLiteral("Ann Able"), QStringLiteral("0412 000 001"), false},
        {QStringLiteral("Jos\u00e9 M\u00fcller \u20ac"), QStringLiteral("0412 000 002"), false},
        {QStringLiteral("Bob Baker"), QStringLiteral("0412 000 003"), false},
    };
    // Joined files must give every card of both files, in order.
    std::vector<Expected> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    // Each form is read whole, without its last line end, joined to a copy of itself, and joined
    // right after a copy that lacks its last line end.
    for (const testsupport::OutsideForm& form : testsupport::AllOutsideForms()) {
        SCOPED_TRACE(form.name().toStdString());
        expectCards(vcard::Parse(form.file(lines)), one);
        expectCards(vcard::Parse(form.file(lines, false)), one);
        expectCards(vcard::Parse(testsupport::Joined({form.file(lines), form.file(lines)})), twice);
        // END:VCARDBEGIN:VCARD where the first file had no line end after its last card.
        expectCards(vcard::Parse(testsupport::Joined({form.file(lines, false), form.file(lines)})),
                    twice);
    }
}

// Damaged and unusual cards cost at most themselves.
TEST(VCardReader, ADamagedCardCostsOnlyItself) {
    // The rows show these rules. A quoted-printable soft break right before END does not swallow
    // END, so the next card still reads. A card with no END closes at the next BEGIN. BEGIN and
    // END match in any case, may share a line, and may carry trailing blanks.
    const Case cases[] = {
        {"a quoted-printable value ending in = just before END",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nTEL;CELL:0412000001\r\n"
         "FN;ENCODING=QUOTED-PRINTABLE:Ann Able=\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Bob Baker\r\nTEL;CELL:0412000002\r\nEND:VCARD\r\n",
         {{QStringLiteral("Ann Able"), QStringLiteral("0412000001"), false},
          {QStringLiteral("Bob Baker"), QStringLiteral("0412000002"), false}}},
        {"a card without END ends at the next BEGIN",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Able\r\nTEL;TYPE=CELL:0412000001\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Baker\r\nTEL;TYPE=CELL:0412000002\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Cole\r\nTEL;TYPE=CELL:0412000003\r\nEND:VCARD\r\n",
         {{QStringLiteral("Ann Able"), QStringLiteral("0412000001"), false},
          {QStringLiteral("Bob Baker"), QStringLiteral("0412000002"), false},
          {QStringLiteral("Cy Cole"), QStringLiteral("0412000003"), false}}},
        {"END and BEGIN on one line, lower case, with blanks after",
         "begin:vcard\r\nFN:Ann Able\r\nTEL;CELL:0412000001\r\nEND:VCARDBEGIN:VCARD \r\n"
         "FN:Bob Baker\r\nTEL;CELL:0412000002\r\nend:vcard\r\n",
         {{QStringLiteral("Ann Able"), QStringLiteral("0412000001"), false},
          {QStringLiteral("Bob Baker"), QStringLiteral("0412000002"), false}}},
        {"N gives the name without FN: given and family, other parts left out",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Baker;Bob;J.;Dr;Jr\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Solo\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:;Cher\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BC;"
         "Ann\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:O\\;Neil;Ann\r\nFN:Ann O'Neil\r\nEND:VCARD\r\n",
         {{QStringLiteral("Bob Baker"), QString(), false},
          {QStringLiteral("Solo"), QString(), false},
          {QStringLiteral("Cher"), QString(), false},
          {QStringLiteral("Ann \u0141\u00f3d\u017a"), QString(), false},
          {QStringLiteral("Ann O'Neil"), QString(), false}}},
        {"a 2.1 value folded at a blank keeps the blank; 3.0 drops it",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Health\r\n Centre\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Health\r\n Centre\r\nEND:VCARD\r\n",
         {{QStringLiteral("Health Centre"), QString(), false},
          {QStringLiteral("HealthCentre"), QString(), false}}},
        {"8-bit and quoted-printable text without CHARSET in the Windows code page",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Jos\xe9 M\xfcller\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:Jos=E9 "
         "M=FCller\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:Jos=C3=A9\r\nEND:VCARD\r\n",
         {{QStringLiteral("Jos\u00e9 M\u00fcller"), QString(), false},
          {QStringLiteral("Jos\u00e9 M\u00fcller"), QString(), false},
          {QStringLiteral("Jos\u00e9"), QString(), false}}},
        {"charset names mail programs write",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ks_c_5601-1987:\xb1\xe8\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=x-mac-roman:Caf\x8e\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=x-sjis:\x83\x41\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=iso-8859-8-i:\xf9\r\nEND:VCARD\r\n",
         {{QStringLiteral("\uae40"), QString(), false},
          {QStringLiteral("Caf\u00e9"), QString(), false},
          {QStringLiteral("\u30a2"), QString(), false},
          {QStringLiteral("\u05e9"), QString(), false}}},
    };
    // More rules from the rows. Without FN, the name is built from N's given and family parts, and
    // the other parts are dropped. FN wins over N when both are present. A 2.1 fold keeps its
    // leading blank, while 3.0 drops it. Without CHARSET, bytes that are valid UTF-8 read as
    // UTF-8, as the third 8-bit row shows, and other bytes read in the Windows code page. The set
    // names mail programs write are resolved to their sets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectCards(vcard::Parse(c.text), c.cards);
    }
}

// A 2.1 address book as a desktop mail program exports it: CR LF line ends, quoted-printable
// names broken every so often, and the Windows code page named on the properties.
TEST(VCardReader, DecodesEachValueByTheCharacterSetItNames) {
    // fn is placed inside one fixed card; unknown lists the set names Parse should report as
    // unknown for that card.
    struct CharsetCase {
        const char* what;
        QByteArray fn;  // the FN line
        QString name;
        QStringList unknown;
    };
    // The rows show that set names match in any case and may be quoted. A set Parse does not know,
    // including a known name with an option appended, reads as Latin-1, so byte 0xA3 becomes
    // U+00A3, and its name is reported as written.
    const CharsetCase cases[] = {
        {"Windows-1252, quoted-printable, soft break before a blank",
         "FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:Ann O=92Neil =96 Front=\r\n Office",
         QStringLiteral("Ann O\u2019Neil \u2013 Front Office"),
         {}},
        {"Windows-1252 as bare 8-bit bytes, lower case name",
         "FN;charset=windows-1252:Zo\xEB \x80",
         QStringLiteral("Zo\u00EB \u20AC"),
         {}},
        {"ISO-8859-2",
         "FN;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BC",
         QStringLiteral("\u0141\u00F3d\u017A"),
         {}},
        {"ISO-8859-15, quoted name",
         "FN;CHARSET=\"ISO-8859-15\":\xA4 \xBD",
         QStringLiteral("\u20AC \u0153"),
         {}},
        {"UTF-8",
         "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ren=C3=A9e",
         QStringLiteral("Ren\u00E9e"),
         {}},
        {"no character set is UTF-8",
         "FN:Ren\xC3\xA9"
         "e",
         QStringLiteral("Ren\u00E9e"),
         {}},
        {"an unknown set is read as Latin-1 and named",
         "FN;CHARSET=X-Nonesuch:O\x92Neil",
         QStringLiteral("O\u0092Neil"),
         {QStringLiteral("X-Nonesuch")}},
        {"a set name with an option is not passed on",
         "FN;CHARSET=ISO-8859-2//IGNORE:\xA3",
         QStringLiteral("\u00A3"),
         {QStringLiteral("ISO-8859-2//IGNORE")}},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed card names Windows-1252 on N and an unknown X-Other set on ADR, and it puts a
        // work number before the mobile; since FN is present, the name comes from the row's FN
        // line.
        const QByteArray text =
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=Windows-1252:O\x92Neil;Ann\r\n" + c.fn +
            "\r\nTEL;WORK;VOICE:02 9999 0000\r\nTEL;CELL;VOICE:0412 345 678\r\n"
            "EMAIL;PREF;INTERNET:ann@example.com\r\nADR;WORK;CHARSET=X-Other:;;1 "
            "Main St\r\nREV:20261201T000000Z\r\nEND:VCARD\r\n";
        QStringList unknown;
        // Passing the list asks Parse to append to it the name of each unknown set it reads.
        const std::vector<vcard::Card> cards = vcard::Parse(text, &unknown);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].FullName, c.name);
        // The work voice number is passed over for the CELL one.
        EXPECT_EQ(cards[0].Mobile, QStringLiteral("0412 345 678"));
        // Only the sets of what is taken count: the address's is never read.
        EXPECT_EQ(unknown, c.unknown);
    }
}

// A phone's export puts long parameters before a long quoted-printable value with a soft break
// every few bytes; the parameters are looked at once per line, not once per break.
TEST(VCardReader, ASoftBreakDoesNotReadTheLinesParametersAgain) {
    // A 20,000-byte parameter comes before a quoted-printable value broken by 2,000 soft breaks.
    const int breaks = 2000;
    const QByteArray pad(20000, 'p');
    QByteArray text =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;X-PAD=" + pad + ";ENCODING=QUOTED-PRINTABLE:";
    for (int i = 0; i < breaks; ++i) text += "A=\r\n";
    text += "B\r\nTEL;CELL:0412345678\r\nEND:VCARD\r\n";
    // The counter accumulates across calls, so only its growth during this Parse is measured.
    const qsizetype before = vcard::ParameterBytesScanned();
    const std::vector<vcard::Card> cards = vcard::Parse(text);
    const qsizetype scanned = vcard::ParameterBytesScanned() - before;
    ASSERT_EQ(cards.size(), 1u);
    // Each "A=\r\n" soft break joins with nothing in between, so the name is 2,000 A's followed by
    // B.
    EXPECT_EQ(cards[0].FullName, QString(breaks, u'A') + u'B');
    EXPECT_EQ(cards[0].Mobile, QStringLiteral("0412345678"));
    // The text is about 28,100 bytes, so the bound is about 56,200. Scanning the 20,000-byte
    // parameters again at each of the 2,000 breaks would come to some 40,000,000.
    EXPECT_LE(scanned, 2 * text.size());
}

}  // namespace
