/*
 * Hands out readers that answer from the lists held in one shared ledger object. The opener
 * records the folder and returns a reader pointing back at that object, so a change to the lists
 * shows in readers already open, and the counts cover all of them. The recorded names are under a
 * mutex and the counts are atomic, so tools may run on another thread.
 */
#pragma once

// A ledger for the AI read-tool tests: answers from JSON lists given by the
// test, can fail on opening or on listing plans, and counts opens and closes.

#include "ai/read_tool_common.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace zorv::test {

class FakeLedger
{
public:
    // These public fields have no lock; set them before tools run on another thread.
    Json plans = Json::array();
    Json transactions = Json::array();
    Json commits = Json::array();
    Json summary = Json::object();
    bool fail_open = false;
    bool fail_list_plans = false;

    int opens() const { return opens_; }
    int closes() const { return closes_; }
    // Folders the tools asked to open.
    QStringList folders() const
    {
        QMutexLocker lock(&mutex_);
        return folders_;
    }
    // "name params-json" of every dispatched query.
    QStringList queries() const
    {
        QMutexLocker lock(&mutex_);
        return queries_;
    }

    // An opener for ReadToolEnv::open_ledger; the ledger must outlive it.
    OpenLedgerReader opener()
    {
        return [this](const QString& folder) -> std::unique_ptr<LedgerReader> {
            {
                // Recorded before the failure test, so a refused open appears in folders() but not
                // in opens().
                QMutexLocker lock(&mutex_);
                folders_ << folder;
            }
            if (fail_open)
                throw std::runtime_error("unable to open database file");
            ++opens_;
            return std::make_unique<Reader>(this);
        };
    }

    ReadToolEnv env(const QString& data_dir)
    {
        // Only the data folder and the opener are set; the rest keeps its defaults.
        ReadToolEnv env;
        env.data_dir = data_dir;
        env.open_ledger = opener();
        return env;
    }

private:
    class Reader final : public LedgerReader
    {
    public:
        explicit Reader(FakeLedger* ledger)
            : ledger_(ledger)
        { }
        Json dispatch_query(const QString& name, const Json& params) override
        {
            {
                // Logged before the name is examined, so queries that end in an error are listed
                // too.
                QMutexLocker lock(&ledger_->mutex_);
                ledger_->queries_ << name + QLatin1Char(' ')
                        + QString::fromStdString(dump_json(params, JsonStyle::Line));
            }
            if (name == u"plans")
                return Json {{"plans", ledger_->plans}};
            if (name == u"transactions")
                return Json {{"transactions", ledger_->transactions}};
            if (name == u"commits")
                return Json {{"commits", ledger_->commits}};
            if (name == u"summary")
                return Json {{"summary", ledger_->summary}};
            if (name == u"accounts")
                return Json {{"accounts", Json::array()}};
            // Always fails, even when the parameters hold a commit_id.
            if (name == u"commit_detail")
                throw LedgerQueryError(QStringLiteral("commit_id required"), 400);
            throw LedgerQueryError(QStringLiteral("unknown query '%1'").arg(name), 404);
        }
        Json list_all_plans() override
        {
            // Affects this call alone; the "plans" query still answers.
            if (ledger_->fail_list_plans)
                throw std::runtime_error("database is locked");
            return Json {{"plans", ledger_->plans}};
        }
        // The number is ignored and the full list returned. The list calls leave no trace in
        // queries().
        Json list_all_transactions(int) override { return Json {{"transactions", ledger_->transactions}}; }
        Json list_commits(int) override { return Json {{"commits", ledger_->commits}}; }
        // Counts calls, so a reader destroyed without close() leaves closes() behind opens().
        void close() override { ++ledger_->closes_; }

    private:
        // Not owned.
        FakeLedger* ledger_;
    };

    mutable QMutex mutex_;
    QStringList folders_;
    QStringList queries_;
    std::atomic<int> opens_ {0};
    std::atomic<int> closes_ {0};
};

}  // namespace zorv::test
