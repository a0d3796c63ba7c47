#pragma once

// A tiny random-weight model folder of either family for the on-device
// summary tests. Random weights settle on one token and would repeat it up
// to the 8,000-token limit, so two things change: the final norm's weights
// are zero (every forward pass still runs, but the logits come out flat and
// the sampler draws among its top 20 ids evenly), and generation_config.json
// lists every fourth token id as an end token. Replies are a few tokens long.

#include "engines/llm/support/ModelFolderWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtEndian>

#include <stdexcept>

inline void zeroTensor(const QString& safetensors, const QString& name)
{
    QFile file(safetensors);
    if (!file.open(QIODevice::ReadWrite))
        throw std::runtime_error("cannot open " + safetensors.toStdString());
    const QByteArray length = file.read(8);
    const qint64 headerSize = qFromLittleEndian<qint64>(length.constData());
    const QJsonObject header = QJsonDocument::fromJson(file.read(headerSize)).object();
    const QJsonArray offsets = header.value(name).toObject().value("data_offsets").toArray();
    if (offsets.size() != 2)
        throw std::runtime_error("no tensor " + name.toStdString());
    const qint64 begin = offsets[0].toInteger(), end = offsets[1].toInteger();
    file.seek(8 + headerSize + begin);
    file.write(QByteArray(end - begin, '\0'));
}

inline void writeTinyLanguageModel(const QString& folder, llm::test::Family family)
{
    llm::test::ModelShape shape = llm::test::tinyShape(family);
    shape.maxPositions = 16384; // room for the prompt and the longest reply
    llm::test::writeModelFolder(folder.toStdString(), shape);

    QFile config(folder + "/config.json");
    config.open(QIODevice::ReadOnly);
    const int vocabulary = QJsonDocument::fromJson(config.readAll()).object().value("vocab_size").toInt();
    QJsonArray endTokens;
    for (int token = 0; token < vocabulary; token += 4)
        endTokens.append(token);
    QFile generation(folder + "/generation_config.json");
    generation.open(QIODevice::ReadOnly);
    QJsonObject settings = QJsonDocument::fromJson(generation.readAll()).object();
    generation.close();
    settings["eos_token_id"] = endTokens;
    generation.open(QIODevice::WriteOnly | QIODevice::Truncate);
    generation.write(QJsonDocument(settings).toJson());
    generation.close();
    zeroTensor(folder + "/model.safetensors", "model.norm.weight");
}
