#pragma once

#include "library/settings/SummaryProvider.h"

#include <QList>
#include <QString>

/// The models the application offers, as fixed tables: the speech model
/// variants, the on-device language models and each remote provider's list.
/// The settings take their defaults from here; the settings window lists them.
class ModelCatalogue
{
public:
    /// One entry of a catalogue: the id that is stored and the name that is shown.
    struct Choice {
        QString id;
        QString name;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    /// The speech model variant used while none is chosen: the quantised large-v3 turbo.
    static constexpr char defaultSpeechModel[] = "large-v3-v20240930_626MB";
    /// The speech model variants offered, smallest first.
    static const QList<Choice>& speechModels();

    /// The provider's models; the first is its default. The local server
    /// lists its own, so its catalogue is empty.
    static QList<Choice> models(SummaryProvider provider);
    /// The first of the provider's models; empty for the local server.
    static QString defaultModel(SummaryProvider provider);
    /// The short name of a model id: an on-device model's name before " — ",
    /// otherwise the part after the last "/".
    static QString displayName(const QString& modelID);
};
