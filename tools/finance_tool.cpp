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

Json handle(const std::string& line)
{
    std::string parse_error;
    const std::optional<Json> request = parse_json(line, {}, &parse_error);
    if (!request || !request->is_object()) {
        return error_reply("invalid request: " + (request ? std::string("not a JSON object") : parse_error), 400);
    }
    const Json& kind = request->contains("kind") ? (*request)["kind"] : Json();
    const Json& name = request->contains("name") ? (*request)["name"] : Json();
    const Json args = request->contains("args") ? (*request)["args"] : Json::object();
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
    std::unique_ptr<FinanceToolAdapter> adapter;
    try {
        adapter = build_adapter();
        Json result;
        if (kind_text == "query") {
            result = adapter->dispatch_query(operation, args);
        } else if (kind_text == "write") {
            result = adapter->dispatch_write(operation, args);
        } else {
            result = adapter->dispatch_import(operation, args);
        }
        adapter->close();
        return result;
    } catch (const FinanceToolError& error) {
        if (adapter) {
            adapter->close();
        }
        return error_reply(error.what(), error.status_code());
    } catch (const std::exception& error) {
        if (adapter) {
            adapter->close();
        }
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
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::cout << dump_json(handle(line), JsonStyle::Line) << '\n' << std::flush;
    }
    return 0;
}
