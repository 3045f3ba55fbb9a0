#pragma once
// Routines the forms share for composing SQL text and checking what the user typed.
// Free functions without state, except the compiled waybill pattern kept by CheckWaybillNo.

#include <QString>
#include <QStringList>

namespace platform {
class ClientDataSet;
class DBLookupComboboxEh;
class DBGridEh;
}  // namespace platform

// A new random GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
QString NewGuidString();

// Clears the list, then adds each piece of text that ends with the separator. Text after the
// last separator is not added ("a;b;" gives two lines, "a;b" one); empty pieces become empty
// lines. An empty separator adds nothing.
void SplitToList(QStringList& list, const QString& text, const QString& separator);

// True when the range is invalid: a text that is no date ("yyyy-MM-dd hh:mm:ss", or a date
// alone), a start after the end, or more than maxDays days between them. With show set, the
// reason is shown in a warning box.
bool CheckDateRange(const QString& startText, const QString& endText, int maxDays, bool show);

// True when the Perl-compatible pattern matches anywhere in the number. No match with show set
// shows the "not our waybill number" warning; a pattern that is empty or does not compile, or a
// failing match, gives false without a message.
bool CheckWaybillNo(const QString& number, const QString& pattern, bool show);

// MD5 of the text's bytes in code page 936 (GBK), as 32 lower-case hex digits. Characters
// GBK lacks count as '?', as the Windows conversion writes them.
QString MD5Hex(const QString& text);

// The field's text of every record joined by the separator; the current record and the
// data set's controls are restored afterwards.
QString JoinFieldValues(platform::ClientDataSet& dataSet, const QString& fieldName, const QString& separator);

// "((column in ('A','B'))or(column in ('C')))": the field's values in IN-lists of at most
// chunkSize values each; an empty data set gives "()". Values are quoted with QuoteSql.
QString BuildInCondition(platform::ClientDataSet& dataSet, const QString& fieldName, const QString& column,
                         int chunkSize);

// Appends one line per change-log record of source (copied into scratch): the named field's
// text, or with an empty name every field's text followed by a blank.
void DeltaToList(platform::ClientDataSet& source, platform::ClientDataSet& scratch, QStringList& list,
                 const QString& fieldName);

// For each selected row of the grid, in selection order: edit, set the integer field (mode 0
// or 1: that value; mode 2: toggles 0 and 1; other modes leave it) and post. The form's
// before-post validation runs per row; an error stops the walk at that row.
void SetFlagOnSelectedRows(platform::DBGridEh& grid, const QString& fieldName, int mode);

// Run when the user leaves a lookup box: an exact match of the typed text on the list field,
// the key field or the index field becomes the key text; otherwise the text is cleared.
void ResolveLookupText(platform::DBLookupComboboxEh& combo);
