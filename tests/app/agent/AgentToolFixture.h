// Vault folders with real indexes in a private HOME, and a way to run one agent tool call to its end.
#pragma once

#include "app/agent/ChatToolExecutor.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/TempDir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace ombrel {

inline void PrintTo(const ToolResult& result, std::ostream* out) {
    *out << (result.isError ? "error: " : "") << result.text.toStdString() << " [" << result.citations.size()
         << " citations]";
}

namespace test {

// One vault folder and its index (in a folder of the test's own).
struct AgentVault {
    TempDir folder;
    TempDir indexes;
    std::shared_ptr<VaultIndex> index = std::make_shared<VaultIndex>(folder.path(), indexes.path());

    std::string root() const { return folder.path(); }
    std::string write(const std::string& path, const std::string& text) const { return folder.write(path, text); }
    void pass() const { index->indexAllFiles(false); }
};

class AgentToolTest : public ::testing::Test {
protected:
    // Runs one call, checking that it finishes from the event loop, exactly once.
    ToolResult run(const QString& name, const QByteArray& input, const ToolContext& context) {
        std::unique_ptr<ToolCall> call(executor.execute(name, input, context));
        int finishedCount = 0;
        ToolResult result;
        QObject::connect(call.get(), &ToolCall::finished, [&](const ToolResult& r) {
            ++finishedCount;
            result = r;
        });
        EXPECT_FALSE(call->hasFinished()) << "finished before the caller could connect";
        EXPECT_TRUE(QTest::qWaitFor([&] { return finishedCount > 0; }, 30000)) << name.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(finishedCount, 1);
        return result;
    }
    ToolResult run(const QString& name, const QByteArray& input) { return run(name, input, context); }

    // Indexes the vaults and hands them to the calls, in this order.
    void open(std::initializer_list<const AgentVault*> vaults) {
        context.vaults.clear();
        for (const AgentVault* v : vaults) {
            v->pass();
            context.vaults.push_back(v->index);
        }
    }

    // Lines of the diagnostic log written so far.
    static QStringList logLines() {
        DiagnosticLog::waitForPendingWrites();
        const auto& path = DiagnosticLog::logFilePath();
        QStringList lines;
        if (!path) return lines;
        QFile file(QString::fromStdString(*path));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty()) lines << QString::fromUtf8(line);
        return lines;
    }
    static QStringList logLinesContaining(const QString& text) { return logLines().filter(text); }

    ScopedAppHome home;
    BackgroundWork background;
    ChatToolExecutor executor{background};
    ToolContext context;
};

inline ToolResult failure(const QString& text) { return {text, true, {}}; }
inline ToolResult answer(const QString& text) { return {text, false, {}}; }

}  // namespace test
}  // namespace ombrel
