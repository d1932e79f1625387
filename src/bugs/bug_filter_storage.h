#pragma once

#include <QByteArray>
#include <QString>

class BugFilter;
class TDM;

// Stored bug filters: bug_filters.filter_data holds a compound file (the OLE
// structured storage) with one stream per page and per check list, so filters
// saved by other installations load here and the other way round.
class BugFilterStorage
{
public:
    // The key word line count is stored in one byte.
    static constexpr int MaxKeywordLines = 255;
    static constexpr int FormatVersion = 2;

    // The compound file for the filter. Streams of an existing file that the
    // filter does not write are kept. Throws TVelmoraException when the existing
    // data is not a compound file. notice tells when key word lines were dropped.
    static QByteArray Write(const BugFilter &filter, const QByteArray &existing = {}, QString *notice = nullptr);

    // Clears the filter and reads the stored one into it. Throws TVelmoraException,
    // leaving the filter as it was, when the data is empty, is not a compound file,
    // or a stream is missing or shorter than its counts say. Returns false with a
    // warning when the format version is unknown (the filter is then just cleared).
    // Statuses, priorities and users no longer in the lists are skipped.
    static bool Read(BugFilter &filter, const QByteArray &data, QString *warning);

    // Stores the filter under filterId, or as a new filter of that name for -1,
    // and returns its id. Tells the user when key word lines were dropped.
    static int SaveFilter(TDM &dm, const BugFilter &filter, int filterId, const QString &name);
    // Loads a stored filter; an unknown format version is shown as a warning.
    static void LoadFilter(TDM &dm, BugFilter &filter, int filterId);
};
