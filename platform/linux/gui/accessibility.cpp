#include "quillex/platform/accessibility.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <map>
#include <vector>

namespace quillex::platform {

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kValue = "org.a11y.atspi.Value";
// Elements deeper than this under a frame are not looked for.
constexpr int kMaxDepth = 64;

struct VariantRef {
    GVariant* v = nullptr;
    explicit VariantRef(GVariant* value) : v(value) {}
    VariantRef(const VariantRef&) = delete;
    VariantRef& operator=(const VariantRef&) = delete;
    ~VariantRef() {
        if (v) g_variant_unref(v);
    }
    explicit operator bool() const { return v != nullptr; }
};

std::optional<AccessibleNode> node_of(GVariant* so) {
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(so, "(&s&o)", &bus, &path);
    if (!bus || !path || *bus == '\0' || std::string_view(path) == kNullPath) return std::nullopt;
    return AccessibleNode{bus, path};
}

class AtspiBus final : public AccessibilityBus {
  public:
    AtspiBus(GDBusConnection* connection, int timeout_ms)
        : connection_(connection), timeout_ms_(timeout_ms) {}
    ~AtspiBus() override {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    std::optional<AccessibleNode> element_at(std::uint32_t pid, std::int32_t x,
                                             std::int32_t y) override {
        for (const AccessibleNode& frame : windows_of(pid)) {
            auto found = deepest_at(frame, x, y);
            if (found) return found;
        }
        return std::nullopt;
    }

    std::vector<AccessibleNode> windows_of(std::uint32_t pid) override {
        std::vector<AccessibleNode> out;
        for (const AccessibleNode& app : children({kRegistry, kRootPath})) {
            if (process_id(app) != pid) continue;
            for (AccessibleNode& frame : children(app)) out.push_back(std::move(frame));
        }
        return out;
    }

    std::optional<std::string> name(const AccessibleNode& node) override {
        VariantRef reply(property(node, kAccessible, "Name"));
        if (!reply || !g_variant_is_of_type(reply.v, G_VARIANT_TYPE_STRING)) return std::nullopt;
        return std::string(g_variant_get_string(reply.v, nullptr));
    }

    std::optional<AccessibleExtents> extents(const AccessibleNode& node) override {
        VariantRef reply(call(node.bus, node.path, kComponent, "GetExtents",
                              g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)), "((iiii))"));
        if (!reply) return std::nullopt;
        AccessibleExtents out;
        g_variant_get(reply.v, "((iiii))", &out.x, &out.y, &out.width, &out.height);
        return out;
    }

    std::optional<AccessibleNode> parent(const AccessibleNode& node) override {
        VariantRef reply(property(node, kAccessible, "Parent"));
        if (!reply || !g_variant_is_of_type(reply.v, G_VARIANT_TYPE("(so)"))) return std::nullopt;
        return node_of(reply.v);
    }

    bool is_desktop(const AccessibleNode& node) override {
        if (node.path != kRootPath) return false;
        if (node.bus == kRegistry) return true;
        return node.bus == registry_owner();
    }

    std::optional<std::uint32_t> process_id(const AccessibleNode& node) override {
        if (auto known = pids_.find(node.bus); known != pids_.end()) return known->second;
        VariantRef reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                              g_variant_new("(s)", node.bus.c_str()), "(u)"));
        if (!reply) return std::nullopt;
        guint32 pid = 0;
        g_variant_get(reply.v, "(u)", &pid);
        pids_[node.bus] = pid;
        return pid;
    }

    std::optional<AccessibleNode> vertical_scroll_bar(const AccessibleNode& node) override {
        if (role(node) != ATSPI_ROLE_SCROLL_PANE) return std::nullopt;
        for (const AccessibleNode& child : children(node)) {
            if (role(child) != ATSPI_ROLE_SCROLL_BAR) continue;
            if (!has_state(child, ATSPI_STATE_VERTICAL)) continue;
            if (!has_interface(child, kValue)) continue;
            return child;
        }
        return std::nullopt;
    }

    std::optional<double> height(const AccessibleNode& node) override {
        auto box = extents(node);
        if (!box) return std::nullopt;
        return double(box->height);
    }

    std::optional<AccessibleValue> value(const AccessibleNode& node) override {
        AccessibleValue out;
        for (auto [name, slot] :
             {std::pair{"MinimumValue", &out.minimum}, std::pair{"MaximumValue", &out.maximum},
              std::pair{"CurrentValue", &out.current}}) {
            VariantRef reply(property(node, kValue, name));
            if (!reply || !g_variant_is_of_type(reply.v, G_VARIANT_TYPE_DOUBLE))
                return std::nullopt;
            *slot = g_variant_get_double(reply.v);
        }
        return out;
    }

    bool set_value(const AccessibleNode& node, double value) override {
        VariantRef reply(call(
            node.bus, node.path, "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", kValue, "CurrentValue", g_variant_new_double(value)), nullptr));
        return bool(reply);
    }

    // The registry answers (asking starts it where it is installed).
    bool reachable() {
        return bool(
            VariantRef(call(kRegistry, kRootPath, kAccessible, "GetChildren", nullptr, "(a(so))")));
    }

  private:
    // Null on any failure; the error is dropped, as every caller turns a
    // failure into "no such element".
    GVariant* call(const std::string& bus, const std::string& path, const char* interface,
                   const char* method, GVariant* args, const char* reply_type) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, bus.c_str(), path.c_str(), interface, method,
                                        args, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, timeout_ms_, nullptr, &error);
        if (error) g_error_free(error);
        return reply;
    }

    // The property's value, unwrapped from its variant.
    GVariant* property(const AccessibleNode& node, const char* interface, const char* name) {
        VariantRef reply(call(node.bus, node.path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", interface, name), "(v)"));
        if (!reply) return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(reply.v, "(v)", &inner);
        return inner;
    }

    std::vector<AccessibleNode> children(const AccessibleNode& node) {
        std::vector<AccessibleNode> out;
        VariantRef reply(call(node.bus, node.path, kAccessible, "GetChildren", nullptr, "(a(so))"));
        if (!reply) return out;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.v, "(a(so))", &iter);
        const gchar* bus = nullptr;
        const gchar* path = nullptr;
        while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) {
            if (std::string_view(path) != kNullPath) out.push_back({bus, path});
        }
        g_variant_iter_free(iter);
        return out;
    }

    std::optional<AccessibleNode> child_at(const AccessibleNode& node, std::int32_t x,
                                           std::int32_t y) {
        VariantRef reply(call(node.bus, node.path, kComponent, "GetAccessibleAtPoint",
                              g_variant_new("(iiu)", x, y, guint32(ATSPI_COORD_TYPE_SCREEN)),
                              "((so))"));
        if (!reply) return std::nullopt;
        VariantRef inner(g_variant_get_child_value(reply.v, 0));
        return node_of(inner.v);
    }

    // Toolkits answer with the child under the point, not the deepest
    // element; the walk goes down until nothing lies below.
    std::optional<AccessibleNode> deepest_at(const AccessibleNode& frame, std::int32_t x,
                                             std::int32_t y) {
        auto current = child_at(frame, x, y);
        if (!current) return std::nullopt;
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            auto below = child_at(*current, x, y);
            if (!below || (below->bus == current->bus && below->path == current->path)) break;
            current = std::move(below);
        }
        return current;
    }

    std::optional<std::uint32_t> role(const AccessibleNode& node) {
        VariantRef reply(call(node.bus, node.path, kAccessible, "GetRole", nullptr, "(u)"));
        if (!reply) return std::nullopt;
        guint32 r = 0;
        g_variant_get(reply.v, "(u)", &r);
        return r;
    }

    bool has_state(const AccessibleNode& node, AtspiStateType state) {
        VariantRef reply(call(node.bus, node.path, kAccessible, "GetState", nullptr, "(au)"));
        if (!reply) return false;
        VariantRef words(g_variant_get_child_value(reply.v, 0));
        gsize count = 0;
        const auto* bits = static_cast<const guint32*>(
            g_variant_get_fixed_array(words.v, &count, sizeof(guint32)));
        const unsigned index = unsigned(state);
        return index / 32 < count && (bits[index / 32] & (1u << (index % 32))) != 0;
    }

    bool has_interface(const AccessibleNode& node, std::string_view name) {
        VariantRef reply(call(node.bus, node.path, kAccessible, "GetInterfaces", nullptr, "(as)"));
        if (!reply) return false;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.v, "(as)", &iter);
        bool found = false;
        const gchar* each = nullptr;
        while (g_variant_iter_next(iter, "&s", &each)) found = found || name == each;
        g_variant_iter_free(iter);
        return found;
    }

    const std::string& registry_owner() {
        if (!owner_) {
            VariantRef reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetNameOwner",
                                  g_variant_new("(s)", kRegistry), "(s)"));
            const gchar* name = nullptr;
            if (reply) g_variant_get(reply.v, "(&s)", &name);
            owner_ = name ? name : "";
        }
        return *owner_;
    }

    GDBusConnection* connection_;
    int timeout_ms_;
    std::map<std::string, std::uint32_t> pids_;
    std::optional<std::string> owner_;
};

}  // namespace

std::unique_ptr<AccessibilityBus> AccessibilityBus::connect(std::chrono::milliseconds timeout) {
    const int ms = int(timeout.count());
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_error_free(error);
        return nullptr;
    }
    // The session bus names the accessibility bus; asking may start it.
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, ms, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        g_error_free(error);
        return nullptr;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    GDBusConnection* bus = nullptr;
    if (address && *address) {
        bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    g_variant_unref(reply);
    if (!bus) {
        if (error) g_error_free(error);
        return nullptr;
    }
    // Without a registry there is no tree to search.
    auto out = std::make_unique<AtspiBus>(bus, ms);
    if (!out->reachable()) return nullptr;
    return out;
}

}  // namespace quillex::platform
