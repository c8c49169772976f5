/*
 * Builds one synthetic settings text in memory and measures how fast three readers get through it:
 * StringIterator over a std::string, StringIterator over UTF-8 bytes, and a hand-written loop that
 * serves as the baseline. Each reader walks the whole text and returns how many statements it
 * read. That count must equal the number generated, or the benchmark reports an error instead of
 * figures. Times add up over all iterations and become throughput and ratios at the end.
 */
#include "Common/Iterators/StringIterator.h"

#include "BenchmarkTiming.h"

#include <benchmark/benchmark.h>

#include <cctype>

using namespace Korvanesh;
using Korvanesh::Benchmarks::Timed;

namespace {

constexpr int StatementCount = 20000;

//! A named-value document with quoted and numeric values, line comments and block comments
std::string MakeDocument() {
    std::string text;
    for (int i = 0; i < StatementCount; ++i) {
        const std::string number = std::to_string(i);
        if (i % 10 == 0)
            text += "// Settings group " + number + "\n";
        if (i % 25 == 0)
            text += "/* Block comment with \"quotes\" and a ; inside */\r\n";

        // Every third statement is numeric, so 6667 of the 20000 are numbers such as "Count3 =
        // -3.5;" and 13333 are quoted strings.
        if (i % 3 == 0) {
            text += "Count" + number + " = -" + number + ".5;\n";
        } else {
            text += "Name" + number + " = \"value " + number +
                    " with 'apostrophes' and \\\"escapes\\\"\";\n";
        }
    }
    return text;
}

//! Reads every statement with the scanner; the number of statements read
int ReadWithScanner(StringIterator& itr) {
    int statements = 0;
    while (!itr.IsAtEnd()) {
        itr.SkipBlanks(SCAN_OPTION_SKIP_COMMENTS);
        auto name = itr.ReadUntilAssignment(ASSIGNMENT_MARK_EITHER, SCAN_OPTION_SKIP_COMMENTS);
        // The newline after the last statement can start one more round; finding no name ends it
        // before the count rises.
        if (!name)
            break;

        itr.SkipBlanks();
        std::optional<std::string> value;
        if (itr.PeekCharacter(0) == '"') {
            value = itr.ReadQuotedString(QUOTE_KIND_DOUBLE);
        } else {
            value = itr.ReadNumber(DECIMAL_MARK_DOT);
        }
        itr.SkipRun(';');
        benchmark::DoNotOptimize(value);
        ++statements;
    }
    return statements;
}

//! What a user would write for this one format: a loop over the characters of the std::string
//! that knows the document's shape
int ReadWithPlainLoop(const std::string& text) {
    int statements = 0;
    size_t i = 0;
    const size_t size = text.size();
    // Reads past the end give '\0', so looking one character ahead needs no bounds check of its
    // own.
    const auto at = [&](size_t position) { return position < size ? text[position] : '\0'; };
    const auto isBlank = [&](size_t position) {
        // The cast keeps bytes above 127 from turning negative where char is signed and passing as
        // blanks.
        return position < size && static_cast<unsigned char>(text[position]) <= 32;
    };

    while (true) {
        // Blanks and comments
        while (i < size) {
            if (isBlank(i)) {
                ++i;
            } else if (text[i] == '/' && at(i + 1) == '/') {
                while (i < size && text[i] != '\n')
                    ++i;
            } else if (text[i] == '/' && at(i + 1) == '*') {
                i += 2;
                while (i < size && !(text[i] == '*' && at(i + 1) == '/'))
                    ++i;
                i += 2;
            } else {
                break;
            }
        }
        if (i >= size)
            break;

        const size_t nameStart = i;
        size_t nameEnd = i;
        while (i < size && text[i] != '=') {
            // Remembers the place after the last non-blank, so "Name1 =" yields "Name1" without
            // the space.
            if (!isBlank(i))
                nameEnd = i + 1;
            ++i;
        }
        if (i >= size)
            break;
        std::string name = text.substr(nameStart, nameEnd - nameStart);
        ++i;
        while (isBlank(i))
            ++i;

        std::string value;
        if (at(i) == '"') {
            const size_t start = ++i;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value; the escapes stay in the text as written.
            while (i < size && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            value = text.substr(start, i - start);
            ++i;
        } else {
            const size_t start = i;
            while (i < size && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                text[i] == '-' || text[i] == '.'))
                ++i;
            value = text.substr(start, i - start);
        }
        while (at(i) == ';')
            ++i;
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(value);
        ++statements;
    }
    return statements;
}

//! The scanner over a std::string and over UTF-8 bytes next to the plain loop, all in every
//! iteration; the ratios are the scanner's speed over the plain loop's
void StringIteratorReadsNamedValues(benchmark::State& state) {
    const std::string document = MakeDocument();
    double scannerString = 0;
    double scannerUtf8 = 0;
    double plain = 0;
    bool whole = true;

    for (auto _ : state) {
        // Once a count is wrong, && skips the remaining timed reads; the totals are then
        // incomplete, and the run ends in the error below.
        whole = whole && Timed(scannerString, [&] {
                             // A fresh iterator is needed for each pass, and its construction is
                             // part of the measured time.
                             StringIterator itr(&document);
                             return ReadWithScanner(itr);
                         }) == StatementCount;
        whole =
            whole && Timed(scannerUtf8, [&] {
                         StringIterator itr(std::make_unique<UTF8PointerDataIterator>(document));
                         return ReadWithScanner(itr);
                     }) == StatementCount;
        whole =
            whole && Timed(plain, [&] { return ReadWithPlainLoop(document); }) == StatementCount;
    }

    if (!whole)
        state.SkipWithError("the document was not read whole");
    const double bytes =
        static_cast<double>(state.iterations()) * static_cast<double>(document.size());
    state.counters["string_MB/s"] = bytes / scannerString / 1e6;
    state.counters["utf8_MB/s"] = bytes / scannerUtf8 / 1e6;
    state.counters["plain_MB/s"] = bytes / plain / 1e6;
    // The byte counts are equal and cancel out: 2 s for the plain loop against 1 s for the scanner
    // gives 2, the scanner being twice as fast.
    state.counters["string_ratio"] = plain / scannerString;
    state.counters["utf8_ratio"] = plain / scannerUtf8;
}

} // namespace

BENCHMARK(StringIteratorReadsNamedValues)->Unit(benchmark::kMillisecond);
