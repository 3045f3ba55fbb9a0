/*
 * Picks the session call by the request's operation and hands the encoded reply frames to the
 * sink. Queries send their own frames, streamed while the statement runs or cut from a finished
 * result, depending on the client's version; the other operations fill one reply map that is sent
 * at the end. Replies are started after the session call, because they report the transaction
 * state it left behind. Failures, including exceptions from the session, meet in one lambda that
 * filters the text and sends an error frame.
 */
#include "requesthandler.h"

#include <QLoggingCategory>

#include "clienttext.h"
#include "requestdecoder.h"
#include "remote/rowsetbuilder.h"

#include "bnet/framecodec.h"
#include "bnet/messagecodec.h"
#include "bnet/protocol.h"
#include "bnet/rowcodec.h"

#include <QCborStreamWriter>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcRequest, "balance.net")

namespace bnet {

namespace {
// Rows go out in frames of roughly this size so that a large result neither
// waits to be encoded whole nor runs into the frame limit.
constexpr qsizetype kChunkBytes = 512 * 1024;

// Estimates a row's encoded size: 2 for the row, 3 plus 3 per UTF-16 unit for a text (the most
// UTF-8 needs), 9 for another value. A row with a 10-unit text and an integer counts 2 + 33 + 9 =
// 44. The figure only decides where a chunk ends; the encoding does not depend on it.
qsizetype approximateSize(const remote::Row& row) {
    qsizetype n = 2;
    for (const QVariant& v : row) n += v.typeId() == QMetaType::QString ? 3 + v.toString().size() * 3 : 9;
    return n;
}

// Reads the transaction state at the moment of the call, so call it after the session has done its
// work.
QCborMap okReply(const remote::RemoteServer& session) {
    QCborMap m;
    m.insert(Protocol::kOk, true);
    m.insert(Protocol::kInTransaction, session.inTransaction());
    return m;
}

// Version 2: rows are encoded as the statement steps and go out a chunk at a time,
// so the client decodes one chunk while the server reads the next.
class QueryStreamer : public remote::RowSink {
public:
    QueryStreamer(const remote::RemoteServer& session, const RequestHandler::FrameSink& sink)
        : m_session(session), m_sink(sink) {}

    void begin(const QList<remote::FieldDef>& fields, const QString& updateTable,
               const QList<bool>& openType) override {
        // The head is kept until the first frame goes out, which may be as late as sendLast for a
        // small result.
        m_head = okReply(m_session);
        m_head.insert(Protocol::kFields, MessageCodec::encodeFields(fields, openType));
        m_head.insert(Protocol::kTable, updateTable);
        m_columns = fields.size();
        m_rows.clear();
        m_count = 0;
        m_inRow = false;
    }
    void addNull() override { RowCodec::appendNull(row()); }
    void addInteger(qint64 value) override { RowCodec::appendInteger(row(), value); }
    void addReal(double value) override { RowCodec::appendReal(row(), value); }
    void addText(QAnyStringView value) override { RowCodec::appendText(row(), value); }
    void addDateTime(qint64 wallClockMs) override { RowCodec::appendDateTime(row(), wallClockMs); }
    void addBytes(QByteArrayView value) override { RowCodec::appendBytes(row(), value); }
    void endRow() override {
        row();  // a row of no columns is still a row
        // Makes the next value open a new row with its own array header.
        m_inRow = false;
        ++m_count;
        // Tested only between rows, so a row is never split over two frames. When the last row
        // reaches the limit, it leaves with more set to true and sendLast follows with a frame of
        // no rows.
        if (m_rows.size() >= kChunkBytes) send(true);
    }
    // Only stores the types; they travel in the last frame, which sendLast builds after the query
    // has returned.
    void finish(const QList<remote::FieldDef>& fields) override { m_settled = fields; }

    // After the query returned: what is left, the settled types and the end.
    void sendLast() { send(false); }

private:
    // Gives the buffer for the next value and writes the row's array header before the first one.
    // The header promises m_columns elements, so exactly that many values must be added before
    // endRow, or what follows is read as part of this row.
    QByteArray& row() {
        if (!m_inRow) {
            RowCodec::appendArrayHeader(m_rows, static_cast<quint64>(m_columns));
            m_inRow = true;
        }
        return m_rows;
    }
    // Frame layout: a 4-byte length, the map header, the head's members, then the rows key with
    // its array header and the rows already encoded in m_rows.
    void send(bool more) {
        QCborMap head = m_head;
        m_head = QCborMap();  // the first frame only
        head.insert(Protocol::kMore, more);
        // If the whole result fits in one frame, this replaces the field list that begin put into
        // the head, so the client sees the settled types.
        if (!more) head.insert(Protocol::kFields, MessageCodec::encodeFields(m_settled));
        QByteArray frame;
        frame.reserve(m_rows.size() + 4096);
        // Holds the place of the length, which is filled in once the frame is complete.
        frame.resize(4);
        // One more than the head holds, for the rows member appended by hand below. A middle frame
        // has only the more member in its head, so its header says 2.
        RowCodec::appendMapHeader(frame, static_cast<quint64>(head.size() + 1));
        {
            QByteArray members;  // the writer starts its array from the beginning
            QCborStreamWriter w(&members);
            for (auto it = head.cbegin(); it != head.cend(); ++it) {
                it.key().toCbor(w);
                it.value().toCbor(w);
            }
            frame.append(members);
        }
        RowCodec::appendText(frame, Protocol::kRows);
        // The count must stand before the rows but is known only now, which is why rows collect in
        // a buffer of their own.
        RowCodec::appendArrayHeader(frame, static_cast<quint64>(m_count));
        frame.append(m_rows);
        // The length leaves out its own 4 bytes: a frame of 1004 bytes carries 1000, in big-endian
        // order.
        qToBigEndian<quint32>(static_cast<quint32>(frame.size() - 4), frame.data());
        m_sink(std::move(frame));
        // Empties the buffer but keeps its memory for the next chunk.
        m_rows.resize(0);
        m_count = 0;
    }

    // Both references are borrowed; the session and the sink must outlive the streamer, as they do
    // in streamQuery.
    const remote::RemoteServer& m_session;
    const RequestHandler::FrameSink& m_sink;
    QCborMap m_head;
    QList<remote::FieldDef> m_settled;
    QByteArray m_rows;
    qsizetype m_columns = 0;
    qsizetype m_count = 0;
    bool m_inRow = false;
};

void streamQuery(remote::RemoteServer& session, const QCborMap& request, const RequestHandler::FrameSink& sink) {
    QueryStreamer streamer(session, sink);
    // A request without a dbid runs with number 0, the value an undefined member converts to.
    session.queryInto(MessageCodec::require(request, Protocol::kSql).toString(),
                      static_cast<int>(request.value(Protocol::kDbid).toInteger()), streamer);
    // Only now: a write query commits after its last row, and its end must not be
    // announced before that.
    streamer.sendLast();
}

// Collects a whole result for a version 1 client, up to a size.
class BoundedRowSet : public remote::RowSetBuilder {
public:
    BoundedRowSet(remote::RowSet& rows, qint64 limit) : RowSetBuilder(rows), m_limit(limit) {}
    void addNull() override { grow(16), RowSetBuilder::addNull(); }
    void addInteger(qint64 v) override { grow(16), RowSetBuilder::addInteger(v); }
    void addReal(double v) override { grow(16), RowSetBuilder::addReal(v); }
    void addText(QAnyStringView v) override { grow(48 + 2 * v.size()), RowSetBuilder::addText(v); }
    void addDateTime(qint64 ms) override { grow(16), RowSetBuilder::addDateTime(ms); }
    void addBytes(QByteArrayView v) override { grow(48 + v.size()), RowSetBuilder::addBytes(v); }

private:
    // Runs before the value is stored, so the one that crosses the limit is never added. The
    // charges are rough memory costs: 16 for a number, 48 + 2 * 10 = 68 for a text of 10 units.
    // With a limit of 256 MB, 16777216 numbers pass and the next one throws.
    void grow(qint64 bytes) {
        m_bytes += bytes;
        if (m_bytes > m_limit)
            throw remote::RemoteError(
                QStringLiteral("查询结果超过服务器允许的 %1 MB，请缩小查询范围或升级客户端 (result too large)")
                    .arg(m_limit / (1024 * 1024))
                    .toStdString());
    }
    const qint64 m_limit;
    qint64 m_bytes = 0;
};

// Version 1: the whole result first, settled types in the first frame.
void sendQuery(remote::RemoteServer& session, const QCborMap& request, const RequestHandler::FrameSink& sink,
               qint64 resultLimit) {
    // No frame goes out until the query has finished, so a failure up to then reaches the client
    // as a single error frame.
    remote::RowSet rs;
    {
        BoundedRowSet builder(rs, resultLimit);
        session.queryInto(MessageCodec::require(request, Protocol::kSql).toString(),
                          static_cast<int>(request.value(Protocol::kDbid).toInteger()), builder);
    }
    QCborMap head = okReply(session);
    head.insert(Protocol::kFields, MessageCodec::encodeFields(rs.fields));
    head.insert(Protocol::kTable, rs.updateTable);
    qsizetype i = 0;
    bool first = true;
    // The body runs at least once, so an empty result still sends a frame with its fields.
    do {
        const qsizetype from = i;
        // The size is tested before a row is added, so a chunk takes at least one row and may pass
        // the limit by its last. With rows estimated at 200000 bytes, two make 400000, still below
        // 524288, so a third joins them.
        qsizetype bytes = 0;
        while (i < rs.rows.size() && bytes < kChunkBytes) bytes += approximateSize(rs.rows.at(i++));
        QCborMap frame = first ? head : QCborMap();
        // Computed after the rows were taken, so it is false exactly when this frame reaches the
        // last row.
        frame.insert(Protocol::kMore, i < rs.rows.size());
        sink(FrameCodec::frame(MessageCodec::encodeReply(frame, rs.rows, from, i)));
        first = false;
    } while (i < rs.rows.size());
}
}  // namespace

// Does no filtering: the text reaches the client as given, so filter it first, as handle does.
QByteArray RequestHandler::errorFrame(const QString& message, bool inTransaction) {
    QCborMap m;
    m.insert(Protocol::kOk, false);
    m.insert(Protocol::kInTransaction, inTransaction);
    m.insert(Protocol::kError, message);
    return FrameCodec::encode(m);
}

bool RequestHandler::handle(remote::RemoteServer& session, DecodedRequest& decoded, const FrameSink& sink,
                            int clientVersion, const ErrorFilter& errors, const Limits& limits) {
    // Returns false so that a branch can end with its result. After a streamed query fails midway,
    // the error frame follows the chunks already sent.
    const auto fail = [&](const QString& message) {
        QString text = message;
        if (errors.isInternal(text)) {
            qCWarning(lcRequest, "internal error: %s", qPrintable(logSafe(text, 300)));
            text = ErrorFilter::genericMessage();
        }
        // This also runs inside the catch blocks below, where an exception from the sink would
        // otherwise escape from handle.
        try {
            sink(errorFrame(text, session.inTransaction()));
        } catch (const std::exception&) {
            // The client is gone or stopped reading; nobody is left to tell.
        }
        return false;
    };
    const QCborMap& request = decoded.members;
    try {
        const QString op = request.value(Protocol::kOp).toString();
        if (op == Protocol::kQuery) {
            if (clientVersion >= Protocol::kFirstStreamingVersion)
                streamQuery(session, request, sink);
            else
                sendQuery(session, request, sink, limits.resultBytes);
            return true;
        }
        QCborMap reply;
        if (op == Protocol::kExecute) {
            const qint64 n = session.execute(MessageCodec::require(request, Protocol::kSql).toString(),
                                             static_cast<int>(request.value(Protocol::kDbid).toInteger()));
            reply = okReply(session);
            reply.insert(Protocol::kAffected, n);
        } else if (op == Protocol::kApply) {
            if (!decoded.apply) throw remote::RemoteError("protocol error: message without \"request\"");
            const remote::ApplyResult r = session.apply(*decoded.apply);
            // Frees the change log before the reply is encoded; the request cannot be applied a
            // second time.
            decoded.apply.reset();
            reply = okReply(session);
            reply.insert(Protocol::kResult, MessageCodec::encodeApplyResult(r));
        } else if (op == Protocol::kBegin) {
            session.startTransaction();
            reply = okReply(session);
        } else if (op == Protocol::kCommit) {
            session.commit();
            reply = okReply(session);
        } else if (op == Protocol::kRollback) {
            session.rollback();
            reply = okReply(session);
        } else if (op == Protocol::kEmployeeLogin || op == Protocol::kAdminLogin || op == Protocol::kChangePassword) {
            const QString password = request.value(Protocol::kPassword).toString();
            // A refused login is still an ok reply: the decision is in the accepted member, and
            // only an exception from the session becomes an error frame.
            const remote::EmployeeLogin answer =
                op == Protocol::kAdminLogin
                    ? session.loginAdministrator(request.value(Protocol::kUser).toString(), password)
                : op == Protocol::kChangePassword
                    ? session.changePassword(request.value(Protocol::kSite).toString(),
                                             request.value(Protocol::kCode).toString(), password,
                                             request.value(Protocol::kNewPassword).toString())
                    : session.loginEmployee(request.value(Protocol::kSite).toString(),
                                            request.value(Protocol::kCode).toString(), password);
            reply = okReply(session);
            reply.insert(Protocol::kAccepted, answer.accepted);
            reply.insert(Protocol::kMessage, answer.message);
            reply.insert(Protocol::kCode, answer.code);
            reply.insert(Protocol::kName, answer.name);
            reply.insert(Protocol::kType, answer.type);
            reply.insert(Protocol::kUserType, answer.userType);
            reply.insert(Protocol::kSite, answer.site);
            // Present only when true, so a client must read its absence as false.
            if (answer.mustChangePassword) reply.insert(Protocol::kMustChange, true);
        } else if (op == Protocol::kEmployeeAdmin) {
            const remote::EmployeeCommandResult result =
                session.administerEmployees(MessageCodec::decodeEmployeeCommand(request));
            reply = okReply(session);
            const QCborMap members = MessageCodec::encodeEmployeeResult(result);
            // Inserting replaces equal keys, so the result's names must differ from those set by
            // okReply.
            for (auto it = members.cbegin(); it != members.cend(); ++it) reply.insert(it.key(), it.value());
        } else if (op == Protocol::kTime) {
            const QDateTime t = session.serverTime();
            reply = okReply(session);
            reply.insert(Protocol::kTimeValue, MessageCodec::encodeValue(t));
        } else {
            return fail(QStringLiteral("unknown request \"%1\"").arg(op));
        }
        sink(FrameCodec::encode(reply));
        return true;
    } catch (const remote::RemoteError& e) {
        // The text of a RemoteError is meant for the client and only passes the filter; the text
        // of another exception goes to the log alone.
        return fail(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        // Not a refusal of the request: the text is about the server.
        qCWarning(lcRequest, "internal error: %s", qPrintable(logSafe(QString::fromUtf8(e.what()), 300)));
        return fail(ErrorFilter::genericMessage());
    }
}

}  // namespace bnet
