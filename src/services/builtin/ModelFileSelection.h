#pragma once

#include "services/hub/ModelHubClient.h"

#include <QString>

#include <vector>

/// Which of a model's listed files the on-device summariser fetches, and the
/// rule for model ids and their folders.
namespace ModelFileSelection {

using TreeEntry = ModelHubClient::TreeEntry;

/// Valid when splitting at every "/", empty pieces dropped, gives exactly two
/// pieces: an organisation and a repository name.
bool isValidModelID(const QString& modelID);

/// The model's folder name: the id with every "/" replaced by "_".
QString folderName(const QString& modelID);

/// The file entries that the on-device runtime reads, in listed order: the
/// weights (every "*.safetensors" at the top of the repository, whatever the
/// case of the extension, since the weight index may name any of them), the
/// weight index, the configuration, the tokenizer and the chat template files.
/// Other files, and files in folders, are never fetched.
std::vector<TreeEntry> selected(const std::vector<TreeEntry>& listing);

/// The sum of the entries' listed sizes (absent counts 0), or none when it
/// would not fit in 64 bits.
std::optional<qint64> totalSize(const std::vector<TreeEntry>& entries);

/// Whether a listed path stays inside the model folder: relative, not empty,
/// and without ".." segments.
bool isSafePath(const QString& path);

} // namespace ModelFileSelection
