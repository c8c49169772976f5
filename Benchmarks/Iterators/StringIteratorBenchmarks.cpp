#include "Iterators/StringIterator.h"

#include <benchmark/benchmark.h>

using namespace Korvanesh;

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

        if (i % 3 == 0) {
            text += "Count" + number + " = -" + number + ".5;\n";
        } else {
            text += "Name" + number + " = \"value " + number +
                    " with 'apostrophes' and \\\"escapes\\\"\";\n";
        }
    }
    return text;
}

void StringIteratorReadsNamedValues(benchmark::State& state) {
    const std::string document = MakeDocument();
    int statements = 0;

    for (auto _ : state) {
        statements = 0;
        StringIterator itr(&document);
        while (!itr.IsAtEnd()) {
            itr.SkipBlanks(SCAN_OPTION_SKIP_COMMENTS);
            auto name = itr.ReadUntilAssignment(ASSIGNMENT_MARK_EITHER, SCAN_OPTION_SKIP_COMMENTS);
            if (!name)
                break;

            itr.SkipBlanks();
            std::unique_ptr<std::string> value;
            if (itr.PeekCharacter(0) == '"') {
                value = itr.ReadQuotedString(QUOTE_KIND_DOUBLE);
            } else {
                value = itr.ReadNumber(DECIMAL_MARK_DOT);
            }
            itr.SkipRun(';');
            benchmark::DoNotOptimize(value);
            ++statements;
        }
    }

    if (statements != StatementCount)
        state.SkipWithError("the document was not read whole");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document.size()));
}

} // namespace

BENCHMARK(StringIteratorReadsNamedValues)->Unit(benchmark::kMillisecond);
