// Drives the finance tool adapter from the command line: one JSON request per
// line on standard input,
//   {"kind": "query" | "write" | "import", "name": "...", "args": {...}}
// answered by one line of JSON on standard output, in the same order. The
// ledger is the one in ZORV_FINANCE_DATA_DIR (else the program's data folder).
// A failure is answered {"error": "<message>", "status_code": <code or null>}:
// the adapter's own argument checks carry their HTTP-style code, a malformed
// request line 400, and failures of the ledger itself none.

#include "compat/json_text.h"
#include "finance/finance_tools.h"

#include <QCoreApplication>
#include <iostream>
#include <string>

using namespace zorv;
using namespace zorv::finance;

namespace {

Json error_reply(const std::string& message, const Json& status_code)
{
    Json reply = Json::object();
    reply["error"] = message;
    reply["status_code"] = status_code;
    return reply;
}

// The ledger of one run of the command. It is opened at the first request and
// kept across the requests that follow, so a write's snapshot runs while the
// next request is read instead of holding up the write's reply; it is closed
// (waiting for that snapshot, bounded) when the input ends. A failure of the
// ledger itself closes it, and the next request opens it afresh.
class Ledger final
{
public:
    Ledger() = default;
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;
    ~Ledger() { close(); }

    FinanceToolAdapter& adapter()
    {
        if (!adapter_) {
            adapter_ = build_adapter();
        } else {
            // There is no event loop here: file the rows of the snapshots that
            // finished since the last request, so that it sees them.
            try {
                adapter_->service().snapshots().collect();
            } catch (...) {
                // A row not filed now is filed at the next chance.
            }
        }
        return *adapter_;
    }
    void close()
    {
        if (adapter_) {
            std::unique_ptr<FinanceToolAdapter> adapter = std::move(adapter_);
            try {
                adapter->close();
            } catch (...) {
                // Closing releases the connection; every reply has gone out.
            }
        }
    }

private:
    std::unique_ptr<FinanceToolAdapter> adapter_;
};

Json handle(Ledger& ledger, const std::string& line)
{
    std::string parse_error;
    const std::optional<Json> request = parse_json(line, {}, &parse_error);
    if (!request || !request->is_object()) {
        return error_reply("invalid request: " + (request ? std::string("not a JSON object") : parse_error), 400);
    }
    const Json& kind = request->contains("kind") ? (*request)["kind"] : Json();
    const Json& name = request->contains("name") ? (*request)["name"] : Json();
    const Json no_args = Json::object();
    // The arguments of an import hold the whole statement: looked at, not copied.
    const Json& args = request->contains("args") ? (*request)["args"] : no_args;
    if (!kind.is_string() || !name.is_string()) {
        return error_reply("invalid request: \"kind\" and \"name\" must be texts", 400);
    }
    if (!args.is_object() && !args.is_null()) {
        return error_reply("invalid request: \"args\" must be an object", 400);
    }
    const std::string& kind_text = kind.get_ref<const std::string&>();
    if (kind_text != "query" && kind_text != "write" && kind_text != "import") {
        return error_reply("invalid request: unknown kind '" + kind_text + "'", 400);
    }
    const QString operation = QString::fromStdString(name.get<std::string>());
    try {
        FinanceToolAdapter& adapter = ledger.adapter();
        if (kind_text == "query") {
            return adapter.dispatch_query(operation, args);
        }
        if (kind_text == "write") {
            return adapter.dispatch_write(operation, args);
        }
        return adapter.dispatch_import(operation, args);
    } catch (const FinanceToolError& error) {
        return error_reply(error.what(), error.status_code());
    } catch (const std::exception& error) {
        ledger.close();
        return error_reply(error.what(), nullptr);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A statement import's request is one line of several megabytes: read it
    // through the stream's own buffer, not character by character.
    std::ios::sync_with_stdio(false);
    Ledger ledger;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::cout << dump_json(handle(ledger, line), JsonStyle::Line) << '\n' << std::flush;
    }
    ledger.close();
    return 0;
}
