#pragma once

#include "library/settings/ApiKeyState.h"
#include "library/settings/SummaryProvider.h"
#include "views/settings/SettingsPane.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class AppSettings;
class LocalServerModelList;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsNote;
class SettingsRow;
class SummaryPromptEditorView;

/// The settings window's summarization pane: the provider and its model, the
/// local server's address and model list, the provider's API key (kept in the
/// desktop's key store, never in the settings file), the split of long
/// transcripts, the summary language and the prompt editor. Which rows show
/// depends on the chosen provider.
///
/// The API key field is a password field; its text is committed to the key
/// store on Return, when the field loses the focus, when another provider is
/// chosen (for the old one) and when the pane goes away (another tab, the
/// window closes). Between these moments the key exists only in the field.
/// Where no key store answers, or it refuses a key, the note under the field
/// says the key was not kept instead of claiming it is stored. What the key
/// store holds and answered is kept by an ApiKeyState, which the pane shows.
///
/// Only a field the user edited is committed: a field that is empty because
/// the key store has not answered yet, did not answer (a dismissed unlock
/// prompt) or holds a key that is not text never removes that key. Only the
/// user's own emptying of the field does.
///
/// The key store is never waited on. A key it refused (or whose prompt the
/// user cancelled) is not offered again by a focus change, a tab switch or a
/// provider change; only Return or a different key tries again.
class SummarizationSettingsView : public SettingsPane
{
    Q_OBJECT
public:
    /// The Model picker's value for a model id typed into "Model ID".
    static constexpr char customModel[] = "custom";
    /// The key note while no key store answers: what is missing, and that a key is not kept.
    static QString keyStoreMissingText();
    /// The key note after the key store refused a key.
    static QString keyRefusedText();
    /// The key note while the key store holds a key that is not text.
    static QString keyUnreadableText();
    /// The key note while the key store answers but did not give the key (locked).
    static QString keyNotGivenText();

    /// Shows `localModels`, the local server's model list, and fetches it while the pane is shown.
    SummarizationSettingsView(AppSettings& settings, LocalServerModelList& localModels, QWidget* parent = nullptr);
    ~SummarizationSettingsView() override;

    /// The provider whose rows are shown: the stored one, builtin when it names none.
    SummaryProvider provider() const;
    /// The Model picker's value: a model id or customModel. A stored model the
    /// list does not offer (a local server's listing that failed, among others)
    /// reads customModel with its id in the Model ID row, and stays stored.
    QString modelSelection() const { return m_modelSelection; }

    QComboBox& providerPicker() const { return *m_provider; }
    QComboBox& modelPicker() const { return *m_model; }
    QLineEdit& modelIDField() const { return *m_modelID; }
    QLineEdit& serverURLField() const { return *m_serverURL; }
    QPushButton& refreshModelsButton() const { return *m_refreshModels; }
    QLabel& modelListMessage() const { return *m_modelListMessage; }
    QLineEdit& apiKeyField() const { return *m_apiKey; }
    SettingsNote& apiKeyNote() const { return *m_apiKeyNote; }
    QCheckBox& chunkingToggle() const { return *m_chunking; }
    QComboBox& languagePicker() const { return *m_language; }
    QPushButton& editPromptButton() const { return *m_editPrompt; }
    QLabel& customizedLabel() const { return *m_customized; }
    LocalServerModelList& localModels() const { return m_localModels; }
    /// The prompt editor while it is open.
    SummaryPromptEditorView* promptEditor() const;

    /// The rows of the pane, top to bottom, as shown now (for tests and layout checks).
    QList<QWidget*> visibleElements() const;

    /// The tallest of the providers' sets of rows, the Model ID row included.
    int tallestHeight(int width) override;

    /// Whether a read, save or removal the pane asked of the key store is still running.
    bool isTalkingToKeyStore() const { return m_keys.isPending(); }

protected:
    void appeared() override;
    void disappeared() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildProviderRows();
    void buildModelRows();
    void buildLocalServerRows();
    void buildChunkingRows();
    void buildKeyRows();
    void buildLanguageAndPromptRows();
    void connectControls();

    /// Why a key is committed: Return asks again for a key the store refused.
    enum class CommitReason { returnKey, leaving };

    void loadProviderState(SummaryProvider provider);
    void commitAPIKey(SummaryProvider provider, CommitReason reason = CommitReason::leaving);
    void showKeyNote(SummaryProvider provider);
    QCoro::Task<> loadKey(SummaryProvider provider);
    QCoro::Task<> storeKey(SummaryProvider owner, QString key, ApiKeyState::Retry retry);
    void providerStored();
    void setModelSelection(const QString& selection);
    void fillModelPicker();
    void reconcileLocalSelection();
    void keepSelectionInSight();
    void showModelListStatus();
    void showProviderRows();
    void showRowsFor(SummaryProvider shown, bool modelIDShown);
    void showStoredValues();
    void openPromptEditor();

    AppSettings& m_settings;
    LocalServerModelList& m_localModels;
    /// The stored provider the pane last acted on (none: the store names no provider).
    std::optional<SummaryProvider> m_chosenProvider;
    QString m_modelSelection;
    ApiKeyState m_keys;
    /// Whether the key field changed since the pane last filled it: only then is it committed.
    bool m_keyFieldEdited = false;
    /// Counts key loads, so a load overtaken by another (or by typing) shows nothing.
    int m_keyLoads = 0;

    QComboBox* m_provider;
    QWidget* m_builtInWarning = nullptr;
    SettingsRow* m_serverURLRow = nullptr;
    QLineEdit* m_serverURL;
    SettingsNote* m_serverNote = nullptr;
    QComboBox* m_model;
    SettingsRow* m_modelIDRow = nullptr;
    QLineEdit* m_modelID;
    SettingsNote* m_privacyNote = nullptr;
    SettingsRow* m_refreshRow = nullptr;
    QPushButton* m_refreshModels;
    QLabel* m_modelListMessage;
    QWidget* m_chunkingLine = nullptr;
    QCheckBox* m_chunking;
    SettingsNote* m_chunkingNote = nullptr;
    SettingsRow* m_apiKeyRow = nullptr;
    QLineEdit* m_apiKey;
    SettingsNote* m_apiKeyNote = nullptr;
    QComboBox* m_language;
    QPushButton* m_editPrompt;
    QLabel* m_customized;
    QPointer<SummaryPromptEditorView> m_promptEditor;
};
