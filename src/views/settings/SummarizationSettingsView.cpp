/*
 * Binds the summarization controls to the settings, the system keyring and the local server's
 * model list. User input is written to the settings at once, and their change signals bring the
 * stored values back into the controls, with blocked signals or user-only signals preventing a
 * loop. The API key goes another way: it is loaded asynchronously when a provider is shown and
 * committed on Return, on losing focus, on a change of provider and when the pane disappears.
 * `m_keyFieldEdited` tells the user's text from the pane's own, and `m_keyLoads` makes late
 * keyring answers void. The provider shown decides which rows are visible.
 */
#include "views/settings/SummarizationSettingsView.h"

#include "library/folder/LibraryLocation.h"
#include "library/settings/AppSettings.h"
#include "library/settings/KeychainHelper.h"
#include "library/settings/ModelCatalogue.h"
#include "services/localserver/LocalServerModelList.h"
#include "views/settings/SettingsNote.h"
#include "views/settings/SettingsRow.h"
#include "views/settings/SummaryPromptEditorView.h"
#include "views/widgets/DisplayPath.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QString modelIDPlaceholder(SummaryProvider provider)
{
    // There is no default branch, so a compiler that checks enum switches can point out a provider
    // added later. The return below it serves values outside the enumeration.
    switch (provider) {
    case SummaryProvider::builtin:
        return QStringLiteral("mlx-community/…");
    case SummaryProvider::openrouter:
        return QStringLiteral("vendor/model");
    case SummaryProvider::claude:
        return QStringLiteral("claude-…");
    case SummaryProvider::openai:
        return QStringLiteral("gpt-…");
    case SummaryProvider::gemini:
        return QStringLiteral("gemini-…");
    case SummaryProvider::local:
        return QStringLiteral("e.g. llama3.2");
    }
    return {};
}

// The text for a key store in its usual state; `showKeyNote` replaces it when there is a problem
// to report.
QString apiKeyNoteText(SummaryProvider provider)
{
    if (provider == SummaryProvider::openrouter)
        return QStringLiteral("Stored in your system keyring. Create a free key at openrouter.ai/keys — one key routes "
                              "to models from many providers, including free ones.");
    return QStringLiteral("Stored in your system keyring.");
}

// A line indented to the control column.
QWidget* indented(QWidget* content)
{
    // Made without a parent; the layout it is added to takes ownership. The content takes up the
    // width left beside the indent.
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(SettingsRow::controlIndent, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(content, 1);
    return line;
}

// Typing a model ID stores each change, and `modelChanged` then leads back here. The focus test
// ends that round trip, so the field and its caret stay as the user left them.
void setEditedText(QLineEdit& field, const QString& text)
{
    // Never under the user's fingers, and only when it differs (setText moves the caret).
    if (field.hasFocus() || field.text() == text)
        return;
    const QSignalBlocker quiet(field);
    field.setText(text);
}

} // namespace

// This text and the three after it are the notes `showKeyNote` picks when the key store's standing
// is anything but usual.
QString SummarizationSettingsView::keyStoreMissingText()
{
    return QStringLiteral("No keyring is running on this desktop (a Secret Service such as GNOME Keyring or "
                          "KWallet), so API keys can't be kept: a key typed here is not saved.");
}

QString SummarizationSettingsView::keyRefusedText()
{
    return QStringLiteral("The keyring did not accept the key (it may be locked, or have no default keyring), so "
                          "the key was not kept.");
}

QString SummarizationSettingsView::keyUnreadableText()
{
    return QStringLiteral("The system keyring holds a key for this provider that is not text, so it can't be shown "
                          "or used. It stays as it is unless you type a new key.");
}

QString SummarizationSettingsView::keyNotGivenText()
{
    return QStringLiteral("The system keyring did not give out the key (it may be locked), so it isn't shown. A "
                          "stored key stays as it is unless you type a new one.");
}

SummarizationSettingsView::SummarizationSettingsView(AppSettings& settings, LocalServerModelList& localModels,
                                                     QWidget* parent)
    : SettingsPane(parent)
    , m_settings(settings)
    , m_localModels(localModels)
    , m_chosenProvider(settings.chosenSummaryProvider())
    , m_provider(new QComboBox)
    , m_serverURL(new QLineEdit)
    , m_model(new QComboBox)
    , m_modelID(new QLineEdit)
    , m_refreshModels(new QPushButton(QStringLiteral("Refresh Models")))
    , m_modelListMessage(new QLabel)
    , m_chunking(new QCheckBox(QStringLiteral("Summarize long transcripts in parts")))
    , m_apiKey(new QLineEdit)
    , m_language(new QComboBox)
    , m_editPrompt(new QPushButton(QStringLiteral("Edit Summary Prompt…")))
    , m_customized(new QLabel(QStringLiteral("Customized")))
{
    // Each builder appends to the same column, so the order of these calls is the order of the
    // rows on screen.
    buildProviderRows();
    buildLocalServerRows();
    buildModelRows();
    buildChunkingRows();
    buildKeyRows();
    buildLanguageAndPromptRows();
    column().addStretch(1);
    connectControls();
    // Fills the controls from the settings and the model list as they stand. The stored key is not
    // loaded and no server is asked until `appeared()`.
    showStoredValues();
    fillModelPicker();
    showModelListStatus();
    showProviderRows();
}

SummarizationSettingsView::~SummarizationSettingsView()
{
    // A window destroyed while open still stores the typed key.
    endAppearance();
}

SummaryProvider SummarizationSettingsView::provider() const
{
    // With no provider chosen the pane works as for the built-in one, while the picker stays blank
    // because `showStoredValues` looks at the choice itself.
    return m_chosenProvider.value_or(SummaryProvider::builtin);
}

// --- Building ---

void SummarizationSettingsView::buildProviderRows()
{
    m_provider->setAccessibleName(QStringLiteral("Provider"));
    // The raw value travels as item data, so a pick is read back by value and does not depend on
    // the position in the list.
    for (SummaryProvider each : allSummaryProviders)
        m_provider->addItem(displayName(each), rawValue(each));
    column().addWidget(new SettingsRow(QStringLiteral("Provider:"), m_provider));

    auto* symbol = new QLabel(Symbol::glyph(QStringLiteral("exclamationmark.triangle.fill")));
    symbol->setFont(TypeScale::caption());
    ViewPalette::setTextColour(symbol, ViewPalette::orange());
    symbol->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* warning = new QLabel(QStringLiteral(
        "Runs entirely on this computer, so summarizing is CPU- and GPU-intensive and works best with 8 GB of "
        "memory or more. To keep things light, switch to a cloud provider with an API key."));
    warning->setWordWrap(true);
    warning->setFont(TypeScale::caption());
    ViewPalette::setTextColour(warning, ViewPalette::secondary(warning));
    m_builtInWarning = indented(warning);
    // `indented` always installs a horizontal layout, so the cast holds. The symbol goes in before
    // the text, at the top, to stand beside its first line.
    qobject_cast<QHBoxLayout*>(m_builtInWarning->layout())->insertWidget(0, symbol, 0, Qt::AlignTop);
    column().addWidget(m_builtInWarning);
}

void SummarizationSettingsView::buildLocalServerRows()
{
    m_serverURL->setAccessibleName(QStringLiteral("Server URL"));
    m_serverURL->setPlaceholderText(AppSettings::defaultLocalServerURL());
    // The row is kept in a member so that `showRowsFor` can hide it; rows shown for every
    // provider, such as the model picker's, are not kept.
    m_serverURLRow = new SettingsRow(QStringLiteral("Server URL:"), m_serverURL);
    column().addWidget(m_serverURLRow);
    m_serverNote = new SettingsNote(QStringLiteral("Works with Ollama (http://localhost:11434/v1), LM Studio "
                                                   "(http://localhost:1234/v1) or any OpenAI-compatible server. "
                                                   "No API key needed."));
    column().addWidget(m_serverNote);
}

void SummarizationSettingsView::buildModelRows()
{
    m_model->setAccessibleName(QStringLiteral("Model"));
    column().addWidget(new SettingsRow(QStringLiteral("Model:"), m_model));
    m_modelID->setAccessibleName(QStringLiteral("Model ID"));
    m_modelIDRow = new SettingsRow(QStringLiteral("Model ID:"), m_modelID);
    column().addWidget(m_modelIDRow);

    m_privacyNote = new SettingsNote(QStringLiteral(
        "Runs privately on your computer — no account or API key. The model (~2.3 GB) downloads automatically the "
        "first time it's needed and is cached in %1.")
                                         .arg(DisplayPath::abbreviatingHome(LibraryLocation::supportDirectory())));
    column().addWidget(m_privacyNote);

    m_refreshModels->setFont(TypeScale::caption());
    m_modelListMessage->setFont(TypeScale::caption());
    m_modelListMessage->setWordWrap(true);
    m_modelListMessage->setTextFormat(Qt::PlainText);
    // Room for the two lines the longer statuses wrap onto beside the button.
    m_modelListMessage->setMinimumHeight(2 * QFontMetrics(m_modelListMessage->font()).lineSpacing());
    ViewPalette::setTextColour(m_modelListMessage, ViewPalette::secondary(m_modelListMessage));
    m_refreshRow = new SettingsRow(QString(), {m_refreshModels, m_modelListMessage});
    m_refreshRow->stretchControl(m_modelListMessage);
    column().addWidget(m_refreshRow);
}

void SummarizationSettingsView::buildChunkingRows()
{
    m_chunkingLine = indented(m_chunking);
    column().addWidget(m_chunkingLine);
    m_chunkingNote = new SettingsNote(QStringLiteral(
        "Transcripts longer than about an hour are read in ~45-minute parts, then combined — much faster and "
        "lighter on memory. On a computer with lots of memory, turn off to summarize everything in one pass."));
    column().addWidget(m_chunkingNote);
}

void SummarizationSettingsView::buildKeyRows()
{
    m_apiKey->setAccessibleName(QStringLiteral("API key"));
    // Never shown, copied or offered to an input method.
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKeyRow = new SettingsRow(QStringLiteral("API key:"), m_apiKey);
    column().addWidget(m_apiKeyRow);
    m_apiKeyNote = new SettingsNote;
    column().addWidget(m_apiKeyNote);
}

void SummarizationSettingsView::buildLanguageAndPromptRows()
{
    m_language->setAccessibleName(QStringLiteral("Language"));
    // The first entry carries a marker in place of a language; `connectControls` turns it back
    // into "no language set".
    m_language->addItem(QStringLiteral("Same as transcript"), QString::fromLatin1(AppSettings::sameLanguageAsTranscript));
    // The separator takes an index of its own: the marker is at 0, the line at 1 and the first
    // language at 2. Handlers therefore read the item data and do no arithmetic on the index.
    m_language->insertSeparator(1);
    for (const QString& language : AppSettings::summaryLanguages())
        m_language->addItem(language, language);
    column().addWidget(new SettingsRow(QStringLiteral("Language:"), m_language));
    column().addWidget(new SettingsNote(QStringLiteral("The language summaries are written in, for all providers. "
                                                       "“Same as transcript” writes each summary in whatever "
                                                       "language is spoken.")));

    m_customized->setFont(TypeScale::caption());
    ViewPalette::setTextColour(m_customized, ViewPalette::secondary(m_customized));
    column().addWidget(new SettingsRow(QStringLiteral("Prompt:"), {m_editPrompt, m_customized}));
    column().addWidget(
        new SettingsNote(QStringLiteral("The instructions used to write every summary, for all providers.")));
}

void SummarizationSettingsView::connectControls()
{
    // `activated` fires only for the user's own picks, so setting the index from code does not
    // write to the settings.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        if (const auto picked = summaryProviderFromRawValue(m_provider->itemData(index).toString()))
            m_settings.setSummaryProvider(*picked);
    });
    connect(m_model, &QComboBox::activated, this,
            [this](int index) { setModelSelection(m_model->itemData(index).toString()); });
    // `textEdited` is not emitted by `setText`, so only typing is stored, on each change and for
    // the provider shown at that moment.
    connect(m_modelID, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings.setModel(provider(), text); });
    connect(m_serverURL, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings.setLocalServerURL(text); });
    connect(m_serverURL, &QLineEdit::returnPressed, &m_localModels, &LocalServerModelList::fetch);
    connect(m_refreshModels, &QPushButton::clicked, &m_localModels, &LocalServerModelList::fetch);
    // Return is the one way to offer again a key that the store has refused; the other commits use
    // the default reason.
    connect(m_apiKey, &QLineEdit::returnPressed, this, [this] { commitAPIKey(provider(), CommitReason::returnKey); });
    // The pane fills the field with its signals blocked, so a change seen here
    // is the user's: it takes the field over from a key load still waiting on
    // the key store, and makes the field one to commit.
    connect(m_apiKey, &QLineEdit::textChanged, this, [this] {
        ++m_keyLoads;
        m_keyFieldEdited = true;
    });
    // `toggled` also fires when code changes the box, which is why `showStoredValues` blocks it
    // there.
    connect(m_chunking, &QCheckBox::toggled, this, [this](bool on) { m_settings.setChunkLongTranscripts(on); });
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        const QString language = m_language->itemData(index).toString();
        if (language == QLatin1String(AppSettings::sameLanguageAsTranscript))
            m_settings.setSummaryLanguage(std::nullopt);
        else
            m_settings.setSummaryLanguage(language);
    });
    connect(m_editPrompt, &QPushButton::clicked, this, &SummarizationSettingsView::openPromptEditor);
    // The line edits have no signal for losing focus that also tells the reason, so `eventFilter`
    // watches both fields.
    m_apiKey->installEventFilter(this);
    m_serverURL->installEventFilter(this);

    connect(&m_localModels, &LocalServerModelList::changed, this, [this] {
        // The picker comes from the server's list only for the local provider. It is refilled
        // first, because `keepSelectionInSight` searches its new entries.
        if (provider() == SummaryProvider::local) {
            fillModelPicker();
            keepSelectionInSight();
        }
        showModelListStatus();
    });
    // Kept apart from `changed`: that handler only adjusts what is shown, while this one may store
    // a different model.
    connect(&m_localModels, &LocalServerModelList::listed, this, &SummarizationSettingsView::reconcileLocalSelection);

    connect(&m_settings, &AppSettings::summaryProviderChanged, this, &SummarizationSettingsView::providerStored);
    // A change to another provider's model does not concern the field, which belongs to the one
    // shown.
    connect(&m_settings, &AppSettings::modelChanged, this, [this](SummaryProvider changed) {
        if (changed == provider())
            setEditedText(*m_modelID, m_settings.model(changed));
    });
    connect(&m_settings, &AppSettings::localServerURLChanged, this, &SummarizationSettingsView::showStoredValues);
    connect(&m_settings, &AppSettings::chunkLongTranscriptsChanged, this, &SummarizationSettingsView::showStoredValues);
    connect(&m_settings, &AppSettings::summaryLanguageChanged, this, &SummarizationSettingsView::showStoredValues);
    connect(&m_settings, &AppSettings::summaryPromptChanged, this, &SummarizationSettingsView::showStoredValues);
}

// --- Appearing and disappearing ---

void SummarizationSettingsView::appeared()
{
    // Read first, since `provider()` and with it the rows, model and key below depend on it, and
    // the choice may have changed while the pane was hidden.
    m_chosenProvider = m_settings.chosenSummaryProvider();
    showStoredValues();
    showProviderRows();
    loadProviderState(provider());
}

void SummarizationSettingsView::disappeared()
{
    // The typed key is committed while the field still belongs to this provider; a model list
    // still being fetched is no longer wanted.
    commitAPIKey(provider());
    m_localModels.cancel();
}

bool SummarizationSettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_apiKey) {
            // The key is committed on any loss of focus, including a switch to another window. The
            // server URL below is stricter, so that such a switch does not fetch the list again.
            commitAPIKey(provider());
        } else if (watched == m_serverURL) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Leaving the field, not the window or a menu over it.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_localModels.fetch();
        }
    }
    return SettingsPane::eventFilter(watched, event);
}

// --- The provider, its model and its key ---

void SummarizationSettingsView::providerStored()
{
    const std::optional<SummaryProvider> chosen = m_settings.chosenSummaryProvider();
    // Done even when the choice is unchanged, so the picker always matches what is stored.
    showStoredValues();
    if (chosen == m_chosenProvider)
        return;
    // Going from Claude to OpenAI, `previous` keeps Claude while `m_chosenProvider` becomes
    // OpenAI. The text in the field is then committed to Claude, before `loadProviderState` clears
    // it for OpenAI; the other order would lose the key.
    const std::optional<SummaryProvider> previous = m_chosenProvider;
    m_chosenProvider = chosen;
    if (!isOnScreen()) {
        // The next appearance loads everything again.
        showProviderRows();
        return;
    }
    // The key field still holds the previous provider's text.
    if (previous)
        commitAPIKey(*previous);
    loadProviderState(provider());
    showProviderRows();
}

void SummarizationSettingsView::loadProviderState(SummaryProvider shown)
{
    // The picker must hold this provider's models before the stored one is looked up in it.
    fillModelPicker();
    const QString stored = m_settings.model(shown);
    // A stored ID that the list does not offer selects "Custom…", and the Model ID row shows it. A
    // stored value equal to the marker itself is treated the same way, although the picker does
    // contain it.
    setModelSelection(m_model->findData(stored) >= 0 && stored != QLatin1String(customModel) ? stored
                                                                                              : QString(customModel));
    {
        // The stored key follows once the key store answers.
        const QSignalBlocker quiet(m_apiKey);
        m_apiKey->clear();
    }
    // The field was emptied by the pane, not the user. Were this still set, the next commit would
    // take the empty field as a wish to remove the stored key.
    m_keyFieldEdited = false;
    // Makes answers to earlier loads void, also when the provider now shown needs no key and
    // starts no load of its own.
    ++m_keyLoads;
    m_apiKey->setPlaceholderText(keyPlaceholder(shown));
    showKeyNote(shown);
    if (KeychainHelper::account(shown))
        loadKey(shown);
    if (shown == SummaryProvider::local)
        m_localModels.fetch();
}

// A QCoro task starts at once and runs on after the returned object is dropped, so the caller does
// not wait for the keyring.
QCoro::Task<> SummarizationSettingsView::loadKey(SummaryProvider shown)
{
    const QPointer<SummarizationSettingsView> self(this);
    // If this load starts at 7 and the user types one character while it waits, the counter
    // becomes 8 and the answer is dropped instead of overwriting the input.
    const int load = m_keyLoads;
    const SecretReading stored = co_await m_keys.load(shown);
    if (!self)
        co_return;
    // Another provider chosen, another load begun or the user typing: the field is theirs.
    if (load != m_keyLoads || shown != provider())
        co_return;
    {
        const QSignalBlocker quiet(m_apiKey);
        // Without readable text the field stays empty, and `showKeyNote` below gives the reason.
        // Signals are blocked so that this does not count as the user's edit.
        m_apiKey->setText(stored.text().value_or(QString()));
    }
    m_keyFieldEdited = false;
    showKeyNote(shown);
}

void SummarizationSettingsView::commitAPIKey(SummaryProvider owner, CommitReason reason)
{
    // Providers without a keyring account have no key to store, so callers need not check first.
    if (!KeychainHelper::account(owner))
        return;
    // Surrounding spaces from pasting are dropped, and a field of spaces alone counts as empty.
    const QString key = m_apiKey->text().trimmed();
    if (key.isEmpty()) {
        m_keys.forgetRefusal();
        // An empty field the user did not empty says nothing of the stored
        // key: the key store has not answered, did not, or holds no text.
        if (m_keyFieldEdited)
            m_keys.remove(owner);
        // `owner` may be the provider just left; the note by then belongs to the new one and must
        // not be changed.
        if (owner == provider())
            showKeyNote(owner);
        return;
    }
    if (!m_keyFieldEdited)
        return; // the stored key, as the pane showed it
    // Refused or cancelled by the user: asked again only on Return.
    storeKey(owner, key,
             reason == CommitReason::returnKey ? ApiKeyState::Retry::evenIfRefused : ApiKeyState::Retry::notIfRefused);
}

QCoro::Task<> SummarizationSettingsView::storeKey(SummaryProvider owner, QString key, ApiKeyState::Retry retry)
{
    // The pane may be destroyed while the keyring answers. The key is taken by value for the same
    // reason: the caller's string is gone by then.
    const QPointer<SummarizationSettingsView> self(this);
    // The edited flag stays set after a commit, so losing focus after Return offers the same key
    // again. The result tells whether that needed the store at all.
    const bool asked = co_await m_keys.offer(owner, std::move(key), retry);
    // A key that needed no storing has nothing new to say.
    if (self && asked && owner == provider())
        showKeyNote(owner);
}

void SummarizationSettingsView::showKeyNote(SummaryProvider shown)
{
    if (!KeychainHelper::account(shown))
        return;
    // The standing is asked for this provider each time, so the note has to be refreshed after a
    // load, a store or a removal.
    const ApiKeyState::Standing standing = m_keys.standing(shown);
    switch (standing) {
    case ApiKeyState::Standing::storeMissing:
        m_apiKeyNote->setText(keyStoreMissingText());
        break;
    case ApiKeyState::Standing::refused:
        m_apiKeyNote->setText(keyRefusedText());
        break;
    case ApiKeyState::Standing::unreadable:
        m_apiKeyNote->setText(keyUnreadableText());
        break;
    case ApiKeyState::Standing::notGiven:
        m_apiKeyNote->setText(keyNotGivenText());
        break;
    case ApiKeyState::Standing::usual:
        m_apiKeyNote->setText(apiKeyNoteText(shown));
        break;
    }
    // Any problem is shown in red; the invalid colour stands for no special colour.
    m_apiKeyNote->setColour(standing == ApiKeyState::Standing::usual ? QColor() : ViewPalette::redOn(m_apiKeyNote));
}

void SummarizationSettingsView::setModelSelection(const QString& selection)
{
    // Stores only on a real change, and never the custom marker. Picking "Custom…" while `model-a`
    // is stored leaves the setting alone, and the Model ID field opens with `model-a` ready to
    // edit.
    if (selection != m_modelSelection) {
        m_modelSelection = selection;
        if (selection != QLatin1String(customModel))
            m_settings.setModel(provider(), selection);
    }
    {
        const QSignalBlocker quiet(m_model);
        // Done even when the selection is the same, because the picker may have been refilled. An
        // entry that is not found gives -1 and a blank picker.
        m_model->setCurrentIndex(m_model->findData(m_modelSelection));
    }
    const bool custom = m_modelSelection == QLatin1String(customModel);
    if (custom) {
        const QSignalBlocker quiet(m_modelID);
        m_modelID->setText(m_settings.model(provider()));
    }
    m_modelIDRow->setVisible(custom);
}

void SummarizationSettingsView::fillModelPicker()
{
    const SummaryProvider shown = provider();
    const QSignalBlocker quiet(m_model);
    // Clearing also drops the current index, so it is looked up again at the end. Signals stay
    // blocked throughout, and the selection itself is not changed here.
    m_model->clear();
    if (shown == SummaryProvider::local) {
        for (const QString& id : m_localModels.models())
            m_model->addItem(id, id);
    } else {
        for (const ModelCatalogue::Choice& choice : ModelCatalogue::models(shown))
            m_model->addItem(choice.name, choice.id);
    }
    // Added last for every provider, so the custom choice exists even when the server's list is
    // empty.
    m_model->addItem(QStringLiteral("Custom…"), QString::fromLatin1(customModel));
    m_model->setCurrentIndex(m_model->findData(m_modelSelection));
    m_modelID->setPlaceholderText(modelIDPlaceholder(shown));
}

void SummarizationSettingsView::reconcileLocalSelection()
{
    // Compares with the stored model, not the picker's selection, which may be the custom marker
    // and then names no model.
    setModelSelection(LocalServerModelList::reconciledSelection(m_localModels.models(),
                                                                m_settings.model(SummaryProvider::local)));
}

void SummarizationSettingsView::keepSelectionInSight()
{
    // A model the list no longer offers (the server is down) stays visible in
    // the Model ID row rather than leaving the picker blank; nothing is stored.
    if (m_modelSelection != QLatin1String(customModel) && m_model->findData(m_modelSelection) < 0)
        setModelSelection(QString::fromLatin1(customModel));
}

void SummarizationSettingsView::showModelListStatus()
{
    const std::optional<QString> message = m_localModels.message();
    m_modelListMessage->setText(message.value_or(QString()));
    m_modelListMessage->setVisible(message.has_value());
}

// --- Showing the stored values ---

int SummarizationSettingsView::tallestHeight(int width)
{
    // Tries every provider with the Model ID row shown, as a custom model can add it to any of
    // them. Afterwards `showProviderRows` puts the rows of the real provider back.
    int tallest = 0;
    for (SummaryProvider each : allSummaryProviders) {
        showRowsFor(each, true);
        tallest = std::max(tallest, neededHeight(*this, width));
    }
    showProviderRows();
    return tallest;
}

void SummarizationSettingsView::showProviderRows()
{
    showRowsFor(provider(), m_modelSelection == QLatin1String(customModel));
}

void SummarizationSettingsView::showRowsFor(SummaryProvider shown, bool modelIDShown)
{
    // Works from its arguments alone, so `tallestHeight` can lay out providers that are not chosen
    // without touching the settings or the selection.
    const bool builtin = shown == SummaryProvider::builtin;
    const bool local = shown == SummaryProvider::local;
    // Whether a provider has a keyring account decides on both key rows, the same test that guards
    // loading and committing.
    const bool hasKey = KeychainHelper::account(shown).has_value();
    m_builtInWarning->setVisible(builtin);
    m_serverURLRow->setVisible(local);
    m_serverNote->setVisible(local);
    m_modelIDRow->setVisible(modelIDShown);
    m_privacyNote->setVisible(builtin);
    m_refreshRow->setVisible(local);
    m_chunkingLine->setVisible(builtin || local);
    m_chunkingNote->setVisible(builtin || local);
    m_apiKeyRow->setVisible(hasKey);
    m_apiKeyNote->setVisible(hasKey);
}

void SummarizationSettingsView::showStoredValues()
{
    {
        const QSignalBlocker quiet(m_provider);
        const std::optional<SummaryProvider> chosen = m_settings.chosenSummaryProvider();
        // No choice gives -1, which leaves the picker blank instead of naming a provider the user
        // never picked.
        m_provider->setCurrentIndex(chosen ? m_provider->findData(rawValue(*chosen)) : -1);
    }
    setEditedText(*m_serverURL, m_settings.localServerURL());
    {
        const QSignalBlocker quiet(m_chunking);
        m_chunking->setChecked(m_settings.chunkLongTranscripts());
    }
    {
        const QSignalBlocker quiet(m_language);
        // The stored choice is matched by item data, in which the transcript's own language has
        // its marker entry.
        m_language->setCurrentIndex(m_language->findData(m_settings.summaryLanguageChoice()));
    }
    m_customized->setVisible(m_settings.summaryPrompt().has_value());
}

QList<QWidget*> SummarizationSettingsView::visibleElements() const
{
    QList<QWidget*> shown;
    for (int index = 0; index < column().count(); ++index) {
        QWidget* element = column().itemAt(index)->widget();
        // Stretches have no widget and are skipped. `isHidden()` looks at the element's own flag,
        // so the answer is right even before the window is on screen, when `isVisible()` would be
        // false for all.
        if (element && !element->isHidden())
            shown.append(element);
    }
    return shown;
}

SummaryPromptEditorView* SummarizationSettingsView::promptEditor() const
{
    return m_promptEditor;
}

void SummarizationSettingsView::openPromptEditor()
{
    // An editor already there is brought to the front, so two of them cannot edit the same prompt
    // side by side.
    if (m_promptEditor) {
        m_promptEditor->raise();
        return;
    }
    m_promptEditor = new SummaryPromptEditorView(m_settings, window());
    m_promptEditor->open();
}
