#include "mycontrols/datetext.h"

#include "platform/base/localmoment.h"

namespace tesmoor {

namespace {

// One pass over the text, never going back: a date text is short, and pasted or stored text
// of any length must not stall the window that reads it.
class Scanner {
public:
    explicit Scanner(const QString& t) : t_(t) {}

    bool atEnd() const { return i_ >= t_.size(); }
    QChar peek() const { return atEnd() ? QChar() : t_[i_]; }
    bool take(QChar c) {
        if (peek() != c || atEnd()) return false;
        ++i_;
        return true;
    }
    static bool blank(QChar c) {
        const char16_t u = c.unicode();
        return u == u' ' || (u >= u'\t' && u <= u'\r');
    }
    static bool digit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
    static bool letter(QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    }
    // Skips blanks and says how many there were.
    int blanks() {
        const qsizetype from = i_;
        while (!atEnd() && blank(t_[i_])) ++i_;
        return static_cast<int>(i_ - from);
    }
    // From `least` to `most` digits, and no digit straight after them.
    bool number(int least, int most, int* value, int* count = nullptr) {
        int n = 0;
        int v = 0;
        while (!atEnd() && digit(t_[i_]) && n < most) {
            v = v * 10 + (t_[i_].unicode() - u'0');
            ++i_;
            ++n;
        }
        if (n < least || (!atEnd() && digit(t_[i_]))) return false;
        *value = v;
        if (count) *count = n;
        return true;
    }
    bool word(int least, int most, QString* w) {
        const qsizetype from = i_;
        while (!atEnd() && letter(t_[i_]) && i_ - from < most) ++i_;
        if (i_ - from < least || (!atEnd() && letter(t_[i_]))) return false;
        *w = t_.mid(from, i_ - from);
        return true;
    }
    // Between the parts of a day: "/", "-" or "." with blanks around it, or blanks alone.
    bool separator() {
        const int before = blanks();
        if (take(u'/') || take(u'-') || take(u'.')) {
            blanks();
            return true;
        }
        return before > 0;
    }

private:
    const QString& t_;
    qsizetype i_ = 0;
};

int monthOf(const QString& name) {
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    const QString n = name.toLower();
    if (n.size() < 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (QString::fromLatin1(names[i]).startsWith(n)) return i + 1;
    return 0;
}

// An optional time of day after the day: blanks or "T", hours, minutes, optional seconds and
// AM/PM; then only blanks to the end.
bool timeOf(Scanner& s, QTime* t) {
    const int gap = s.blanks();
    if (s.atEnd()) {
        *t = QTime(0, 0);
        return true;
    }
    if (!s.take(u'T') && gap == 0) return false;
    int h = 0;
    int min = 0;
    int sec = 0;
    if (!s.number(1, 2, &h) || !s.take(u':') || !s.number(2, 2, &min)) return false;
    if (s.take(u':') && !s.number(2, 2, &sec)) return false;
    s.blanks();
    const QChar a = s.peek().toUpper();
    if (a == u'A' || a == u'P') {
        s.take(s.peek());
        if (s.peek().toUpper() != u'M') return false;
        s.take(s.peek());
        if (h < 1 || h > 12) return false;
        if (a == u'A' && h == 12) h = 0;
        if (a == u'P' && h != 12) h += 12;
    }
    s.blanks();
    if (!s.atEnd()) return false;
    *t = QTime(h, min, sec);
    return t->isValid();
}

bool iso(const QString& text, QDate* d, QTime* t) {
    Scanner s(text);
    s.blanks();
    int year = 0;
    int month = 0;
    int day = 0;
    if (!s.number(4, 4, &year) || !s.take(u'-') || !s.number(1, 2, &month) || !s.take(u'-') ||
        !s.number(1, 2, &day))
        return false;
    *d = QDate(year, month, day);
    return timeOf(s, t);
}

bool dayMonthYear(const QString& text, QDate* d, QTime* t) {
    Scanner s(text);
    s.blanks();
    int day = 0;
    int month = 0;
    if (!s.number(1, 2, &day) || !s.separator()) return false;
    if (Scanner::digit(s.peek())) {
        if (!s.number(1, 2, &month)) return false;
    } else {
        QString name;
        if (!s.word(3, 9, &name)) return false;
        month = monthOf(name);
    }
    int year = 0;
    int digits = 0;
    if (!s.separator() || !s.number(1, 4, &year, &digits)) return false;
    if (digits <= 2) year += year < 30 ? 2000 : 1900;
    *d = QDate(year, month, day);
    return timeOf(s, t);
}

}  // namespace

bool DateText::parse(const QString& text, QDateTime* when) {
    // Longer text is no date whatever it holds; reading stops before it starts.
    if (text.size() > kLongestText) return false;
    QDate d;
    QTime t;
    if (!iso(text, &d, &t) && !dayMonthYear(text, &d, &t)) return false;
    if (d.year() < 100 || d.year() > 9999 || !d.isValid()) return false;
    if (when) *when = platform::LocalMoment(d, t);
    return true;
}

}  // namespace tesmoor
