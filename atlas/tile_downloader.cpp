#include "atlas/tile_downloader.h"

#include <QDateTime>
#include <QEventLoop>
#include <QImage>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQueue>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kMaxAttempts = 4;
constexpr int kDefaultBackoffSeconds = 5;

// Seconds a Retry-After value asks for (a number or an HTTP date); -1 when absent or unreadable.
qint64 retryAfterSeconds(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool ok = false;
    const qint64 seconds = v.toLongLong(&ok);
    if (ok)
        return std::max<qint64>(0, seconds);
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(v), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return -1;
    when.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when));
}
} // namespace

QString tileUrl(const QString& urlTemplate, int zoom, int column, int row)
{
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(zoom));
    url.replace(QLatin1String("{x}"), QString::number(column));
    url.replace(QLatin1String("{y}"), QString::number(row));
    return url;
}

DownloadOutcome TileDownloader::run(const QVector<TileJob>& jobs, const std::atomic<bool>* cancel,
                                    const std::function<void(bool)>& tileDone)
{
    DownloadOutcome outcome;
    if (jobs.isEmpty())
        return outcome;
    struct Pending {
        TileJob job;
        int attempts = 0;
    };
    QQueue<Pending> queue;
    for (const TileJob& j : jobs)
        queue.enqueue({j, 0});

    QNetworkAccessManager nam;
    QEventLoop loop;
    int inFlight = 0;
    bool paused = false, stopping = false;
    QTimer resume;
    resume.setSingleShot(true);
    QTimer cancelPoll;
    cancelPoll.setInterval(100);

    std::function<void()> pump;
    auto finishIfIdle = [&] {
        if (inFlight == 0 && (queue.isEmpty() || stopping) && !paused)
            loop.quit();
    };
    pump = [&] {
        while (!paused && !stopping && inFlight < std::max(1, request_.connections) && !queue.isEmpty()) {
            Pending p = queue.dequeue();
            QNetworkRequest req(QUrl(tileUrl(request_.sourceTemplate, p.job.zoom, p.job.column, p.job.row)));
            req.setHeader(QNetworkRequest::UserAgentHeader,
                          request_.userAgent.isEmpty() ? defaultAtlasUserAgent() : request_.userAgent);
            req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            req.setTransferTimeout(60000);
            QNetworkReply* reply = nam.get(req);
            ++inFlight;
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, p]() mutable {
                reply->deleteLater();
                --inFlight;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QByteArray body = reply->readAll();
                if (reply->error() == QNetworkReply::NoError && status == 200) {
                    // Only a whole, readable picture counts as a tile: an error page does not.
                    QSaveFile f(p.job.path);
                    const bool ok = !QImage::fromData(body).isNull() && f.open(QIODevice::WriteOnly) &&
                                    f.write(body) == body.size() && f.commit();
                    tileDone(ok);
                } else if ((status == 429 || status == 503) && ++p.attempts < kMaxAttempts && !stopping) {
                    qint64 wait = retryAfterSeconds(reply->rawHeader("Retry-After"));
                    if (wait < 0)
                        wait = qint64(kDefaultBackoffSeconds) << (p.attempts - 1);
                    if (wait > request_.maxRetryAfterSeconds) {
                        outcome.stopReason = QStringLiteral("The tile server asks to wait %1 s before the next "
                                                            "request; run again later to go on where this run stopped.")
                                                 .arg(wait);
                        stopping = true;
                    } else {
                        // The server is busy: every request waits, not just this one.
                        queue.prepend(p);
                        paused = true;
                        resume.start(int(std::max<qint64>(wait * 1000, resume.isActive() ? resume.remainingTime() : 0)));
                    }
                } else {
                    tileDone(false);
                }
                pump();
                finishIfIdle();
            });
        }
        finishIfIdle();
    };
    QObject::connect(&resume, &QTimer::timeout, &loop, [&] {
        paused = false;
        pump();
    });
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (cancel && cancel->load() && !stopping) {
            stopping = true;
            paused = false;
            resume.stop();
            finishIfIdle();
        }
    });
    cancelPoll.start();
    QTimer::singleShot(0, &loop, pump);
    loop.exec();
    return outcome;
}
