#pragma once

#include <QNetworkReply>
#include <QString>

/// What went wrong with a network transfer, said as a sentence a user can act
/// on ("The request timed out.") instead of Qt's wording, which names hosts
/// and sockets ("Host example.org not found"). Every error path that shows a
/// failed transfer to the user words it through here.
namespace NetworkErrorText {

/// The sentence for `code`, ending in a full stop. A reply that Qt reports as
/// cancelled counts as timed out: a cancel by the user never becomes a
/// message, while Qt ends a reply its transfer time-out aborted that way.
QString sentence(QNetworkReply::NetworkError code);

} // namespace NetworkErrorText
