/*
 * Downloads a list of map tiles through one QNetworkAccessManager inside a private QEventLoop, so
 * run() blocks until the queue is drained or the run stops and no reply is in flight. A FIFO queue
 * feeds pump(), which keeps up to the request's connection count in flight. Each reply's finished
 * handler checks, writes or requeues its tile, then calls pump() again. The shared flags paused
 * and stopping decide when pump() holds back and when finishIfIdle() lets the loop quit.
 */
#include "atlas/tile_downloader.h"

#include "atlas/tile_check.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQueue>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
// A tile answered 429 or 503 is requested at most this many times in all; the fourth such answer
// counts as a failure.
constexpr int kMaxAttempts = 4;
constexpr int kDefaultBackoffSeconds = 5;
constexpr int kMaxRedirects = 3;

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
                                                                   b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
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

// An empty job list returns at once without starting a loop. tileDone runs once per tile that
// succeeds or finally fails; a retried tile reports only at its last answer, while tiles still
// queued when the run stops, or whose requested wait stops it, are never reported.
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
    // Nothing wakes the event loop when another thread sets the cancel flag, so it is polled every
    // 100 ms.
    QTimer cancelPoll;
    cancelPoll.setInterval(100);

    // Only a written tile resets this count; 429/503 retries and write errors leave it unchanged.
    int consecutiveFailures = 0;
    // A server that fails tile after tile is down or broken: stop rather than
    // spend a deadline on each of thousands of tiles.
    auto tileFailed = [&](const QString& why) {
        outcome.lastFailure = why;
        tileDone(false);
        // A limit of 0 or below still stops after one failure; once stopping, the first stop
        // reason is kept.
        if (++consecutiveFailures >= std::max(1, request_.maxConsecutiveFailures) && !stopping) {
            outcome.stopReason = QStringLiteral("%1 tiles in a row failed (the last: %2); the tile server looks "
                                                "unreachable or broken. The run stopped; a second run tries "
                                                "them again.")
                                     .arg(consecutiveFailures)
                                     .arg(why);
            stopping = true;
        }
    };
    std::function<void()> pump;
    // Quitting waits for inFlight to reach 0, because finished handlers use this frame's locals. A
    // pause keeps the loop alive even with an empty queue so the requeued tile is sent after it.
    auto finishIfIdle = [&] {
        if (inFlight == 0 && (queue.isEmpty() || stopping) && !paused)
            loop.quit();
    };
    pump = [&] {
        while (!paused && !stopping && inFlight < std::max(1, request_.connections) && !queue.isEmpty()) {
            Pending p = queue.dequeue();
            const QUrl url(tileUrl(request_.sourceTemplate, p.job.zoom, p.job.column, p.job.row));
            QNetworkRequest req(url);
            req.setHeader(QNetworkRequest::UserAgentHeader,
                          request_.userAgent.isEmpty() ? defaultAtlasUserAgent() : request_.userAgent);
            // Redirects stay on the template's server: another host's answer is not the tile asked for.
            req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
            req.setMaximumRedirectsAllowed(kMaxRedirects);
            // A deadline of 0 or less becomes one second; the same milliseconds feed Qt's transfer
            // timeout and the whole-request timer below.
            const int deadlineMs = std::max(1, request_.tileDeadlineSeconds) * 1000;
            req.setTransferTimeout(deadlineMs);
            QNetworkReply* reply = nam.get(req);
            ++inFlight;
            // The body is taken as it comes and given up once it outgrows a tile.
            auto body = std::make_shared<QByteArray>();
            auto failure = std::make_shared<QString>();
            // Only the first reason is kept, so the abort's own network error or a later check
            // cannot replace why the tile was dropped.
            auto giveUp = [reply, failure](const QString& why) {
                if (failure->isEmpty())
                    *failure = why;
                reply->abort();
            };
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, giveUp] {
                bool known = false;
                const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                if (known && length > kMaxTileBytes)
                    giveUp(QStringLiteral("the server announced %1 bytes, more than the %2 bytes a tile may take")
                               .arg(length)
                               .arg(kMaxTileBytes));
            });
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, giveUp] {
                // Reads at most one byte past the cap: with 4194300 bytes held, up to 5 more are
                // read, and reaching 4194305 trips the limit without buffering the rest.
                body->append(reply->read(kMaxTileBytes + 1 - body->size()));
                if (body->size() > kMaxTileBytes)
                    giveUp(QStringLiteral("the body grew past %1 bytes").arg(kMaxTileBytes));
            });
            QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url, giveUp](const QUrl& to) {
                // With the user-verified policy a redirect is followed only when redirectAllowed
                // is emitted.
                if (sameOrigin(url, to))
                    emit reply->redirectAllowed();
                else
                    giveUp(QStringLiteral("redirected to another server (%1)").arg(to.toString()));
            });
            // From the request to the last byte: a trickle must not keep a tile alive.
            auto* deadline = new QTimer(reply);
            deadline->setSingleShot(true);
            QObject::connect(deadline, &QTimer::timeout, reply, [giveUp, deadlineMs] {
                giveUp(QStringLiteral("no whole tile within %1 s").arg(deadlineMs / 1000));
            });
            deadline->start(deadlineMs);
            // p is a copy and the lambda mutable, so a retry can raise its attempt count before
            // requeueing it.
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, p, body, failure, deadline]() mutable {
                deadline->stop();
                reply->deleteLater();
                --inFlight;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Collects what readyRead left, still capped at one byte past the limit; skipped
                // once the tile was given up.
                if (failure->isEmpty() && body->size() <= kMaxTileBytes)
                    body->append(reply->read(kMaxTileBytes + 1 - body->size()));
                if (failure->isEmpty() && reply->error() == QNetworkReply::NoError && status == 200) {
                    // Only a whole, readable picture counts as a tile: an error page does not.
                    QString why;
                    const QByteArray tile = checkedTile(*body, &why);
                    if (tile.isEmpty()) {
                        tileFailed(why);
                    } else if (const QString error = writeFileChecked(p.job.path, tile); !error.isEmpty()) {
                        tileDone(false);
                        outcome.stopReason = QStringLiteral("Cannot write %1: %2. The run stopped; a second run "
                                                            "goes on where this one stopped.")
                                                 .arg(p.job.path, error);
                        stopping = true;
                    } else {
                        consecutiveFailures = 0;
                        tileDone(true);
                    }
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
                        // A new wait never shortens a running one: with 12 s left and a new 5 s
                        // request, the timer restarts at 12 s.
                        resume.start(int(std::max<qint64>(wait * 1000, resume.isActive() ? resume.remainingTime() : 0)));
                    }
                } else {
                    // The reason is the first give-up reason, else the non-200 status, else Qt's
                    // error text when no status came back.
                    tileFailed(!failure->isEmpty() ? *failure
                               : status != 0    ? QStringLiteral("HTTP status %1").arg(status)
                                                : reply->errorString());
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
    // Cancelling drops any pause and starts nothing new; replies already in flight finish, and the
    // loop quits after the last.
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (cancel && cancel->load() && !stopping) {
            stopping = true;
            paused = false;
            resume.stop();
            finishIfIdle();
        }
    });
    cancelPoll.start();
    // pump() first runs inside the running loop, so a quit it triggers is not lost before exec()
    // starts.
    QTimer::singleShot(0, &loop, pump);
    loop.exec();
    return outcome;
}
