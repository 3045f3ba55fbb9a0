#include "requesthandler.h"

#include "bnet/framecodec.h"
#include "bnet/messagecodec.h"
#include "bnet/protocol.h"

namespace bnet {

namespace {
// Rows go out in frames of roughly this size so that a large result neither
// waits to be encoded whole nor runs into the frame limit.
constexpr qsizetype kChunkBytes = 512 * 1024;

qsizetype approximateSize(const platform::Row& row)
{
    qsizetype n = 2;
    for (const QVariant& v : row)
        n += v.typeId() == QMetaType::QString ? 3 + v.toString().size() * 3 : 9;
    return n;
}

QCborMap okReply(const platform::RemoteServer& session)
{
    QCborMap m;
    m.insert(Protocol::kOk, true);
    m.insert(Protocol::kInTransaction, session.inTransaction());
    return m;
}

void sendQuery(platform::RemoteServer& session, const QCborMap& request, const RequestHandler::FrameSink& sink)
{
    const platform::RowSet rs = session.query(MessageCodec::require(request, Protocol::kSql).toString(),
                                              static_cast<int>(request.value(Protocol::kDbid).toInteger()));
    QCborMap head = okReply(session);
    head.insert(Protocol::kFields, MessageCodec::encodeFields(rs.fields));
    head.insert(Protocol::kTable, rs.updateTable);
    qsizetype i = 0;
    bool first = true;
    do {
        const qsizetype from = i;
        qsizetype bytes = 0;
        while (i < rs.rows.size() && bytes < kChunkBytes)
            bytes += approximateSize(rs.rows.at(i++));
        QCborMap frame = first ? head : QCborMap();
        frame.insert(Protocol::kMore, i < rs.rows.size());
        sink(FrameCodec::frame(MessageCodec::encodeReply(frame, rs.rows, from, i)));
        first = false;
    } while (i < rs.rows.size());
}
} // namespace

QByteArray RequestHandler::errorFrame(const QString& message, bool inTransaction)
{
    QCborMap m;
    m.insert(Protocol::kOk, false);
    m.insert(Protocol::kInTransaction, inTransaction);
    m.insert(Protocol::kError, message);
    return FrameCodec::encode(m);
}

bool RequestHandler::handle(platform::RemoteServer& session, const QCborMap& request, const FrameSink& sink)
{
    try {
        const QString op = request.value(Protocol::kOp).toString();
        if (op == Protocol::kQuery) {
            sendQuery(session, request, sink);
            return true;
        }
        QCborMap reply;
        if (op == Protocol::kExecute) {
            const qint64 n = session.execute(MessageCodec::require(request, Protocol::kSql).toString(),
                                             static_cast<int>(request.value(Protocol::kDbid).toInteger()));
            reply = okReply(session);
            reply.insert(Protocol::kAffected, n);
        } else if (op == Protocol::kApply) {
            const platform::ApplyResult r =
                session.apply(MessageCodec::decodeApplyRequest(MessageCodec::require(request, Protocol::kRequest)));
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
        } else if (op == Protocol::kEmployeeLogin) {
            const platform::EmployeeLogin answer =
                session.loginEmployee(request.value(Protocol::kSite).toString(), request.value(Protocol::kCode).toString(),
                                      request.value(Protocol::kPassword).toString());
            reply = okReply(session);
            reply.insert(Protocol::kAccepted, answer.accepted);
            reply.insert(Protocol::kMessage, answer.message);
            reply.insert(Protocol::kCode, answer.code);
            reply.insert(Protocol::kName, answer.name);
            reply.insert(Protocol::kType, answer.type);
            reply.insert(Protocol::kUserType, answer.userType);
            reply.insert(Protocol::kSite, answer.site);
        } else if (op == Protocol::kTime) {
            const QDateTime t = session.serverTime();
            reply = okReply(session);
            reply.insert(Protocol::kTimeValue, MessageCodec::encodeValue(t));
        } else {
            sink(errorFrame(QStringLiteral("unknown request \"%1\"").arg(op), session.inTransaction()));
            return false;
        }
        sink(FrameCodec::encode(reply));
        return true;
    } catch (const std::exception& e) {
        sink(errorFrame(QString::fromUtf8(e.what()), session.inTransaction()));
        return false;
    }
}

} // namespace bnet
