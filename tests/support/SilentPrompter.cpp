/*
 * Takes the place of the desktop's keyring prompter on the session bus and leaves its prompts
 * unanswered. The constructor claims the prompter's name and registers an object; handleCall()
 * then notes who opened a prompt and at which callback path. That path doubles as the open flag,
 * and dismiss() uses it to report the prompt as done. The object must go before the
 * SecretServiceSession whose bus it uses, because its connection reference would keep that
 * session's teardown waiting until its deadline.
 */
#include "support/SilentPrompter.h"

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

constexpr char prompterName[] = "org.gnome.keyring.SystemPrompter";
constexpr char prompterPath[] = "/org/gnome/keyring/Prompter";

// gcr's prompter protocol, as the daemon calls it.
constexpr char prompterInterface[] = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting">
      <arg name="callback" type="o" direction="in"/>
    </method>
    <method name="PerformPrompt">
      <arg name="callback" type="o" direction="in"/>
      <arg name="type" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="exchange" type="s" direction="in"/>
    </method>
    <method name="StopPrompting">
      <arg name="callback" type="o" direction="in"/>
    </method>
  </interface>
</node>)";

} // namespace

SilentPrompter::SilentPrompter()
{
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!m_connection)
        return;
    // Without queueing, a name that is already taken gives an outcome other than 1. The
    // constructor then stops, m_registration stays 0 and isServing() answers false.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", prompterName, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return;
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    if (outcome != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */)
        return;

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(prompterInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&SilentPrompter::handleCall, nullptr, nullptr, {}};
    m_registration
        = g_dbus_connection_register_object(m_connection, prompterPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

SilentPrompter::~SilentPrompter()
{
    if (!m_connection)
        return;
    if (m_registration)
        g_dbus_connection_unregister_object(m_connection, m_registration);
    // The connection is shared and may outlive this object, so the name has to be given back
    // explicitly.
    g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", prompterName), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(m_connection);
}

void SilentPrompter::handleCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, void* data)
{
    auto* self = static_cast<SilentPrompter*>(data);
    const char* callback = nullptr;
    // The three methods share the callback path as first argument, so it can be read before
    // telling them apart. PerformPrompt changes no state and just gets the empty reply.
    g_variant_get_child(parameters, 0, "&o", &callback);
    if (g_strcmp0(method, "BeginPrompting") == 0) {
        ++self->m_opened;
        self->m_caller = sender;
        self->m_callbackPath = callback;
    } else if (g_strcmp0(method, "StopPrompting") == 0) {
        self->m_callbackPath.clear();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void SilentPrompter::dismiss()
{
    if (m_callbackPath.isEmpty())
        return;
    // The prompter's window closed without an answer.
    g_dbus_connection_call(m_connection, m_caller.constData(), m_callbackPath.constData(),
                           "org.gnome.keyring.internal.Prompter.Callback", "PromptDone", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // Cleared without waiting for the daemon's reply, so isPromptOpen() is false at once and a
    // second dismiss() sends nothing.
    m_callbackPath.clear();
}
