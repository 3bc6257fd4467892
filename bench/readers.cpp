// The readers of files a user opens, at 1x, 10x and 100x of each input: the vCard reader on a
// quoted-printable value with long parameters, on cards in named code pages and on joined files
// of mixed line ends, the CSV reader on lines of commas, on one line of commas, on one long line,
// on a UTF-16 file of CR line ends and on files of mixed codings and emoji, and the .xlsx reader on
// a plain sheet and on small packages that unpack to much, and the .xls reader on a workbook of
// many empty sheets before the one with cells. Each read runs in a child process, so
// its peak memory (ru_maxrss, beside what it had from the parent at the start) and its processor
// time are its own; a read that passes 120 s is stopped and shown as such (finished=0). Inputs are
// written to a temporary folder first (ORLIMAR_BENCH_DIR chooses where). Build it against older
// sources to compare.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>

#include "client/contacts/vcard.h"
#include "client/records/clsCSV_Read.h"
#include "groupimport/spreadsheet.h"

namespace {

constexpr unsigned TimeLimitSeconds = 120;

QString benchFolder() {
    static QTemporaryDir dir(qEnvironmentVariableIsSet("ORLIMAR_BENCH_DIR")
                                 ? qEnvironmentVariable("ORLIMAR_BENCH_DIR") +
                                       QStringLiteral("/readers-XXXXXX")
                                 : QDir::current().filePath(QStringLiteral("readers-XXXXXX")));
    return dir.path();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

void writeXlsx(const QString& path, const QByteArray& sheet, const QByteArray& strings) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) std::abort();
    const std::pair<const char*, QByteArray> parts[] = {
        {"xl/workbook.xml", "<workbook><sheets><sheet/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", strings}};
    for (const auto& [name, data] : parts) {
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!src || zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0) std::abort();
    }
    if (zip_close(z) < 0) std::abort();
}

// The input of one reader at one scale, written once; the read to time.
struct Input {
    QString path;
    std::function<qint64(const QString&)> read;  // gives a count of what was read
};

qint64 readVcard(const QString& p) {
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) return qint64(-1);
    return qint64(vcard::Parse(f.readAll()).size());
}

Input vcardQuotedPrintable(int scale) {
    // Long parameters before a long value broken every few bytes, as phone exports write notes.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("qp%1.vcf").arg(scale));
    const QByteArray pad(10000 * scale, 'p');
    QByteArray text =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Jo\r\nTEL;CELL:0412345678\r\nNOTE;X-PAD=" + pad +
        ";ENCODING=QUOTED-PRINTABLE:";
    for (int i = 0; i < 2000 * scale; ++i) text += "Note=\r\n";
    text += "end\r\nEND:VCARD\r\n";
    writeFile(path, text);
    return {path, readVcard};
}

Input vcardCharsets(int scale) {
    // A 2.1 address-book export: every name in a named code page, quoted-printable and broken.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("sets%1.vcf").arg(scale));
    const QByteArray card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=Windows-1252:O\x92Neil;Ann\r\n"
        "FN;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:Ann =A3=F3d=BC =96 Front=\r\n Office\r\n"
        "TEL;CELL;VOICE:0412 345 678\r\nEND:VCARD\r\n";
    writeFile(path, card.repeated(2000 * scale));
    return {path, readVcard};
}

qint64 readCsv(const QString& p) {
    clsCSV_Read reader;
    reader.setFilename(p);
    qint64 fields = 0;
    while (reader.LoadNextLine()) fields += reader.FieldCount() + reader.GetField(1).size();
    return fields;
}

Input vcardJoinedMixedLineEnds(int scale) {
    // Address books joined with cat, each with its mark, cards ending CR, LF, CR LF, CR CR LF
    // and one without a line end after END:VCARD.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("joined%1.vcf").arg(scale));
    const QByteArray card =
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\rVERSION:2.1\nN:Able;Ann\r\nTEL;CELL:0412 345 678\r\r\n"
        "END:VCARD";
    writeFile(path, card.repeated(2000 * scale));
    return {path, readVcard};
}

Input csvCommas(int scale) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("commas%1.csv").arg(scale));
    QByteArray line(999, ',');
    line += '\n';
    writeFile(path, line.repeated(500 * scale));
    return {path, readCsv};
}

Input csvOneLineOfCommas(int scale) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("onecommas%1.csv").arg(scale));
    writeFile(path, QByteArray(500000 * scale, ',') + "\n");
    return {path, readCsv};
}

Input csvCrLinesUtf16(int scale) {
    // A pickup file as .NET's Encoding.Unicode writes it, lines ended by CR alone.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("utf16%1.csv").arg(scale));
    const QString line = QStringLiteral("P1,0412345678,Zo\u00eb,,\"message\ron two lines\"\r");
    const QString text = line.repeated(5000 * scale);
    writeFile(path, QByteArray("\xFF\xFE") +
                        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    return {path, readCsv};
}

Input csvMixedCodingsWithEmoji(int scale) {
    // A UTF-8 pickup file another program added Windows-1252 lines to, and a UTF-16 one with an
    // emoji on every line, some of them split between two pieces: each record decided on its
    // own, pairs held across pieces. Both are read, one after the other.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("mixed%1.csv").arg(scale));
    const QByteArray utf8 =
        QByteArray("P1,0412345678,Zo\xC3\xAB,,\"Caf\xC3\xA9 \xF0\x9F\x98\x80\"\r\n");
    const QByteArray ansi = QByteArray(
        "P2,0412345679,Ren\xE9"
        "e,,\"\x93Hi\x94\"\r\n");
    writeFile(path, (utf8.repeated(9) + ansi).repeated(500 * scale));
    const QString wide = QStringLiteral("P3,0412345670,Bo,,\"x \U0001F600\"\r\n");
    const QString text = wide.repeated(2000 * scale);
    writeFile(path + QStringLiteral(".utf16"),
              QByteArray("\xFF\xFE") +
                  QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    return {path,
            [](const QString& p) { return readCsv(p) + readCsv(p + QStringLiteral(".utf16")); }};
}

Input csvLongLine(int scale) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("line%1.csv").arg(scale));
    writeFile(path, QByteArray(1000000 * scale, 'a') + "\n");
    return {path, readCsv};
}

qint64 readCsvInItsDialect(const QString& p) {
    clsCSV_Read reader;
    reader.setSeparatorFromFile(true);
    reader.setFilename(p);
    qint64 fields = 0;
    while (reader.LoadNextLine()) fields += reader.FieldCount() + reader.GetField(1).size();
    return fields;
}

Input csvFillerAndDialect(int scale) {
    // A ";" file found by its first record, with runs of NULs inside records, blank lines between
    // them and NULs after the last: every look for trailing filler stops where it stopped before.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("filler%1.csv").arg(scale));
    const QByteArray record = "\"P1\";\"0412345678\";\"Ann\";\"\";\"a" + QByteArray(200, '\0') +
                              "b\"\r\n" + QByteArray("\r\n").repeated(50);
    writeFile(path, record.repeated(2000 * scale) + QByteArray(100000 * scale, '\0'));
    return {path, readCsvInItsDialect};
}

qint64 readSheet(const QString& p) {
    try {
        const auto sheet = sheaflow::OpenSpreadsheet(p);
        return sheet->value(u"A2").size();
    } catch (const std::exception&) {
        return -1;  // refused
    }
}

Input xlsxRows(int scale) {
    // A contact list: five columns, names from the string table.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("rows%1.xlsx").arg(scale));
    const int rows = 2000 * scale;
    QByteArray sheet = "<worksheet><sheetData>";
    QByteArray strings = "<sst>";
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" +
                 QByteArray::number(2 * (r - 1)) + "</v></c><c r=\"B" + n + "\" t=\"s\"><v>" +
                 QByteArray::number(2 * (r - 1) + 1) + "</v></c><c r=\"C" + n + "\"><v>4" +
                 QByteArray::number(10000000 + r) + "</v></c><c r=\"D" + n +
                 "\" t=\"inlineStr\"><is><t>Mr</t></is></c><c r=\"E" + n + "\"><v>" + n +
                 "</v></c></row>";
        strings += "<si><t>Surname" + n + "</t></si><si><t>Firstname" + n + "</t></si>";
    }
    sheet += "</sheetData></worksheet>";
    strings += "</sst>";
    writeXlsx(path, sheet, strings);
    return {path, readSheet};
}

Input xlsxEmptyCells(int scale) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("cells%1.xlsx").arg(scale));
    writeXlsx(path,
              "<worksheet><sheetData><row>" + QByteArray("<c/>").repeated(640000 * scale) +
                  "</row></sheetData></worksheet>",
              "<sst/>");
    return {path, readSheet};
}

Input xlsxEmptyStrings(int scale) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("strings%1.xlsx").arg(scale));
    writeXlsx(path, "<worksheet><sheetData/></worksheet>",
              "<sst>" + QByteArray("<si/>").repeated(530000 * scale) + "</sst>");
    return {path, readSheet};
}

Input xlsxNested(int scale) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("nested%1.xlsx").arg(scale));
    const int depth = 20000 * scale;
    writeXlsx(path,
              "<worksheet><sheetData><row><c>" + QByteArray("<x>").repeated(depth) +
                  QByteArray("</x>").repeated(depth) + "</c></row></sheetData></worksheet>",
              "<sst/>");
    return {path, readSheet};
}

// A workbook of many empty worksheets and the cells on its last, written by Python's xlwt.
Input xlsManySheets(int scale) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("sheets%1.xls").arg(scale));
    const char* const writer = R"(
import sys, xlwt
n = int(sys.argv[2])
book = xlwt.Workbook()
for i in range(n):
    book.add_sheet('S%d' % i)
last = book.get_sheet(n - 1)
last.write(0, 0, 'Mobile')
last.write(1, 0, '0412000001')
book.save(sys.argv[1])
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(writer), path,
                  QString::number(320 * scale)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) std::abort();
    return {path, readSheet};
}

struct ChildResult {
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 count = 0;
    bool finished = false;
    long startKb = 0;  // what the child had from its parent before reading
    long peakKb = 0;
};

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Report {
    double seconds;
    qint64 count;
    long startKb;
};

ChildResult readInChild(const Input& input) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(TimeLimitSeconds);
        const long startKb = residentKb();
        const auto start = std::chrono::steady_clock::now();
        const qint64 count = input.read(input.path);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const Report out{s, count, startKb};
        if (write(fds[1], &out, sizeof out) != sizeof out) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    Report got{0, 0, 0};
    const bool read = ::read(fds[0], &got, sizeof got) == sizeof got;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ChildResult r;
    r.finished = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.seconds = read ? got.seconds : TimeLimitSeconds;
    r.count = got.count;
    r.startKb = got.startKb;
    r.peakKb = usage.ru_maxrss;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

// Each reader's results by scale, for the closing lines.
std::map<std::string, std::map<int, ChildResult>>& results() {
    static std::map<std::string, std::map<int, ChildResult>> all;
    return all;
}

void runReader(benchmark::State& state, const char* name, Input (*make)(int)) {
    const int scale = int(state.range(0));
    const Input input = make(scale);
    ChildResult r;
    for (auto _ : state) {
        r = readInChild(input);
        state.SetIterationTime(r.seconds);
    }
    state.counters["file_KB"] = double(QFileInfo(input.path).size()) / 1024.0;
    state.counters["cpu_s"] = r.cpuSeconds;
    state.counters["start_MB"] = double(r.startKb) / 1024.0;
    state.counters["peak_MB"] = double(r.peakKb) / 1024.0;
    state.counters["finished"] = r.finished ? 1 : 0;
    state.counters["result"] = double(r.count);
    results()[name][scale] = r;
    QFile::remove(input.path);
}

#define READER_BENCH(fn)                                                                 \
    void BM_##fn(benchmark::State& state) { runReader(state, #fn, fn); }                 \
    BENCHMARK(BM_##fn)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit( \
        benchmark::kMillisecond)

READER_BENCH(vcardQuotedPrintable);
READER_BENCH(vcardCharsets);
READER_BENCH(vcardJoinedMixedLineEnds);
READER_BENCH(csvCommas);
READER_BENCH(csvOneLineOfCommas);
READER_BENCH(csvLongLine);
READER_BENCH(csvCrLinesUtf16);
READER_BENCH(csvFillerAndDialect);
READER_BENCH(csvMixedCodingsWithEmoji);
READER_BENCH(xlsxRows);
READER_BENCH(xlsxEmptyCells);
READER_BENCH(xlsxEmptyStrings);
READER_BENCH(xlsxNested);
READER_BENCH(xlsManySheets);

}  // namespace

// Linear growth is the reference: a hundred times the input should cost at most a hundred
// times the 1x processor time (a ratio of 1 or more), and memory should follow what is kept.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, byScale] : results()) {
        const auto one = byScale.find(1), hundred = byScale.find(100);
        if (one == byScale.end() || hundred == byScale.end()) continue;
        const double reference = 100.0 * one->second.cpuSeconds;
        const double ours =
            hundred->second.finished ? hundred->second.cpuSeconds : double(TimeLimitSeconds);
        std::printf(
            "%s at 100x: reference (100 x the 1x processor time) %.2f s, ours %.2f s%s, "
            "peak %.0f MB; reference / ours = %.2f\n",
            name.c_str(), reference, ours,
            hundred->second.finished ? "" : " (stopped at the time limit)",
            double(hundred->second.peakKb) / 1024.0, ours > 0 ? reference / ours : 0.0);
    }
    return 0;
}
