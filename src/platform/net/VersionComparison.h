#pragma once

#include <QString>

/// Orders version texts the way update feeds number releases: runs of digits
/// compare as numbers, runs of letters as words, and anything else only
/// separates them ("1.10" is newer than "1.9"). A number is newer than a word
/// in the same place, so a pre-release ("2.0b1") comes before its release
/// ("2.0") but after the release before ("1.9"). Extra parts after the common
/// ones make a version newer when they are numbers other than zero ("1.0.1"
/// after "1.0", while "1.0.0" equals "1.0") and older when they begin with a
/// word ("1.0beta" before "1.0").
namespace VersionComparison {

/// Negative when `a` is older than `b`, zero when they are equal, positive
/// when `a` is newer.
int compare(const QString& a, const QString& b);

} // namespace VersionComparison
