// fake-messages-server --script s.json --port P
// Serves the replies of a script file on 127.0.0.1:P for whole-app trials of a test build, until killed.
// Problems (a refused request, a request with no reply left) go to standard error.
#include "tests/support/FakeMessagesServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A fake of the LLM messages API on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("script"), QStringLiteral("The reply script (JSON)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("The port to listen on (0: any)."), QStringLiteral("port"),
                      QStringLiteral("0")});
    parser.process(app);

    QFile file(parser.value(QStringLiteral("script")));
    if (!parser.isSet(QStringLiteral("script")) || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fake-messages-server: cannot read the script (--script FILE)\n");
        return 2;
    }
    QString error;
    const std::optional<ombrel::test::ReplyScript> script = ombrel::test::parseReplyScript(file.readAll(), &error);
    if (!script) {
        std::fprintf(stderr, "fake-messages-server: %s\n", qPrintable(error));
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "fake-messages-server: bad port\n");
        return 2;
    }

    ombrel::test::FakeMessagesServer server(QString(), static_cast<quint16>(port));
    if (server.port() == 0) return 1;
    server.setFailingTests(false);
    server.setApiKey(script->apiKey);
    server.setCheckingAgentTools(script->checkAgentTools);
    for (const auto& [model, reply] : script->replies) server.enqueue(model, reply);

    // Problems are recorded by the server's thread; report them from here as they appear.
    qsizetype reported = 0;
    QTimer reporter;
    QObject::connect(&reporter, &QTimer::timeout, [&] {
        const QStringList problems = server.problems();
        for (; reported < problems.size(); ++reported)
            std::fprintf(stderr, "fake-messages-server: %s\n", qPrintable(problems[reported]));
    });
    reporter.start(200);

    std::printf("listening on %s\n", server.baseUrl().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
