// A style plugin for the privilege test: writes the capability lines of the process that loads it, and
// how many raw sockets it can lay hands on there, to the file named by ZENDREL_STYLE_PROBE, then lends
// the Fusion style.
#include <QFile>
#include <QProxyStyle>
#include <QStylePlugin>

#include <sys/socket.h>

// Any descriptor of the process that is a raw socket, as code loaded into it would look for one.
static int RawSockets() {
    int found = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_RAW) ++found;
    }
    return found;
}

class TCapsProbeStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "CapsProbeStyle.json")

public:
    QStyle* create(const QString& key) override {
        if (key.compare(QStringLiteral("capsprobe"), Qt::CaseInsensitive) != 0) return nullptr;
        QFile status(QStringLiteral("/proc/self/status"));
        QFile probe(qEnvironmentVariable("ZENDREL_STYLE_PROBE"));
        if (status.open(QIODevice::ReadOnly) && probe.open(QIODevice::WriteOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Cap")) probe.write(line + '\n');
            probe.write("RawSockets: " + QByteArray::number(RawSockets()) + '\n');
        }
        return new QProxyStyle(QStringLiteral("Fusion"));
    }
};

#include "CapsProbeStyle.moc"
