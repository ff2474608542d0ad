// A style plugin for the privilege test: writes the capability lines of the process that loads it to
// the file named by ZENDREL_STYLE_PROBE, then lends the Fusion style.
#include <QFile>
#include <QProxyStyle>
#include <QStylePlugin>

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
        }
        return new QProxyStyle(QStringLiteral("Fusion"));
    }
};

#include "CapsProbeStyle.moc"
