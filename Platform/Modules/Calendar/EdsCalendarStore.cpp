// The desktop's calendars through Evolution Data Server: the source registry gives the enabled calendars,
// one ECalClient per calendar reads a window's occurrences, and one client view per calendar reports
// changes.
//
// Threads: every GLib object of this file lives on one thread of the store's own, which runs a main
// context of its own (the registry's and the views' signals are delivered there). Callers hand their work
// to that thread and wait for it; change listeners are called on it.

#include "Platform/Calendar/CalendarStore.h"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::platform {

namespace {

// The bus name of the registry of libedataserver 1.2.
constexpr const char* registryBusName = "org.gnome.evolution.dataserver.Sources5";
// The registry's place for the calendars kept on this computer.
constexpr const char* localStubUID = "local-stub";

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "mailto:Ann@Example.com" as "ann@example.com"; other addresses lower-cased as they stand.
std::string bareAddress(const char* address) {
    if (!address)
        return {};
    std::string text = lowered(address);
    if (text.starts_with("mailto:"))
        text.erase(0, 7);
    return text;
}

std::string messageOf(GError* error) { return error && error->message ? error->message : "no reason given"; }

template <typename T> struct GObjectRelease {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPointer = std::unique_ptr<T, GObjectRelease<T>>;

class EdsCalendarStore final : public CalendarStore {
public:
    EdsCalendarStore() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
        });
        threadID_ = thread_.get_id();
        thread_.detach();
    }

    void checkAvailable() override {
        onLoop([this] {
            ensureRegistry();
            if (!registryAnswers())
                throw CalendarUnavailable("the calendar service (evolution-source-registry) does not answer");
        });
    }

    Read occurrences(double from, double to) override {
        return onLoop([this, from, to] {
            ensureRegistry();
            if (!registryAnswers())
                throw CalendarUnavailable("the calendar service (evolution-source-registry) does not answer");
            Read read;
            openCalendars(read.skipped);
            for (auto& [uid, calendar] : calendars_)
                readCalendar(*calendar, from, to, read);
            return read;
        });
    }

    ListenerID addChangeListener(std::function<void()> listener) override {
        ListenerID id;
        {
            std::lock_guard lock(listenersMutex_);
            id = nextListener_++;
            listeners_[id] = std::move(listener);
        }
        // Changes are only seen from calendars that are open; open them now rather than at the first read.
        try {
            onLoop([this] {
                ensureRegistry();
                std::vector<std::string> ignored;
                openCalendars(ignored);
            });
        } catch (const CalendarUnavailable&) {
            // The first read says why.
        }
        return id;
    }

    void removeChangeListener(ListenerID id) override {
        std::lock_guard lock(listenersMutex_);
        listeners_.erase(id);
    }

    std::vector<CalendarOccurrence::Calendar> calendars() override {
        return onLoop([this] {
            ensureRegistry();
            std::vector<std::string> ignored;
            openCalendars(ignored);
            std::vector<CalendarOccurrence::Calendar> found;
            for (const auto& [uid, calendar] : calendars_)
                found.push_back(calendar->info);
            return found;
        });
    }

    std::optional<Source> localSource() override {
        return onLoop([this]() -> std::optional<Source> {
            ensureRegistry();
            return sourceNamed(localStubUID);
        });
    }

    std::optional<Source> defaultCalendarSource() override {
        return onLoop([this]() -> std::optional<Source> {
            ensureRegistry();
            ESource* calendar = e_source_registry_ref_default_calendar(registry_.get());
            if (!calendar)
                return std::nullopt;
            std::optional<Source> found;
            if (const gchar* parent = e_source_get_parent(calendar))
                found = sourceNamed(parent);
            g_object_unref(calendar);
            return found;
        });
    }

    CalendarOccurrence::Calendar makeCalendar(const Source& source, const std::string& title,
                                              const std::string& color) override {
        return onLoop([&]() -> CalendarOccurrence::Calendar {
            ensureRegistry();
            GError* error = nullptr;
            GObjectPointer<ESource> scratch(e_source_new(nullptr, nullptr, &error));
            if (!scratch)
                throw failed(error, "no new calendar");
            e_source_set_parent(scratch.get(), source.uid.c_str());
            e_source_set_display_name(scratch.get(), title.c_str());
            auto* extension = e_source_get_extension(scratch.get(), E_SOURCE_EXTENSION_CALENDAR);
            e_source_selectable_set_color(E_SOURCE_SELECTABLE(extension), color.c_str());
            bool made = false;
            if (source.isLocal) {
                e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), "local");
                made = e_source_registry_commit_source_sync(registry_.get(), scratch.get(), nullptr, &error);
            } else {
                // An account's calendars are made on its server.
                GObjectPointer<ESource> parent(e_source_registry_ref_source(registry_.get(), source.uid.c_str()));
                if (!parent)
                    throw CalendarWriteFailed("the place " + source.title + " is gone");
                made = e_source_remote_create_sync(parent.get(), scratch.get(), nullptr, &error);
            }
            if (!made)
                throw failed(error, "the calendar was not made");
            const std::string uid = e_source_get_uid(scratch.get());
            std::vector<std::string> ignored;
            openCalendars(ignored);
            if (auto found = calendars_.find(uid); found != calendars_.end())
                return found->second->info;
            return CalendarOccurrence::Calendar{uid, title, source.uid, source.title, true, false};
        });
    }

    std::string addEvent(const std::string& calendarUID, const NewEvent& event) override {
        return onLoop([&] {
            Calendar& calendar = writable(calendarUID);
            ICalComponent* component = i_cal_component_new_vevent();
            i_cal_component_set_summary(component, event.title.c_str());
            ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
            ICalTime* start = i_cal_time_new_from_timet_with_zone(static_cast<time_t>(event.start), FALSE, utc);
            ICalTime* end = i_cal_time_new_from_timet_with_zone(static_cast<time_t>(event.end), FALSE, utc);
            i_cal_component_set_dtstart(component, start);
            i_cal_component_set_dtend(component, end);
            g_object_unref(start);
            g_object_unref(end);
            i_cal_component_take_property(component, i_cal_property_new_url(event.url.c_str()));
            gchar* uid = nullptr;
            GError* error = nullptr;
            const bool created = e_cal_client_create_object_sync(calendar.client.get(), component,
                                                                 E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
            g_object_unref(component);
            if (!created || !uid)
                throw failed(error, "the event was not saved");
            std::string id = calendarUID + "/" + uid;
            g_free(uid);
            return id;
        });
    }

    bool hasEvent(const std::string& eventID) override {
        return onLoop([&] {
            auto [calendar, uid] = eventOf(eventID);
            if (!calendar)
                return false;
            ICalComponent* component = nullptr;
            GError* error = nullptr;
            const bool found = e_cal_client_get_object_sync(calendar->client.get(), uid.c_str(), nullptr, &component,
                                                            nullptr, &error);
            g_clear_error(&error);
            if (component)
                g_object_unref(component);
            return found;
        });
    }

    void retitleEvent(const std::string& eventID, const std::string& title) override {
        onLoop([&] {
            auto [calendar, uid] = eventOf(eventID);
            if (!calendar)
                throw CalendarWriteFailed("the event's calendar is gone");
            ICalComponent* component = nullptr;
            GError* error = nullptr;
            if (!e_cal_client_get_object_sync(calendar->client.get(), uid.c_str(), nullptr, &component, nullptr, &error))
                throw failed(error, "the event is gone");
            i_cal_component_set_summary(component, title.c_str());
            const bool saved = e_cal_client_modify_object_sync(calendar->client.get(), component, E_CAL_OBJ_MOD_THIS,
                                                               E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
            g_object_unref(component);
            if (!saved)
                throw failed(error, "the event was not saved");
        });
    }

    void removeEvent(const std::string& eventID) override {
        onLoop([&] {
            auto [calendar, uid] = eventOf(eventID);
            if (!calendar)
                throw CalendarWriteFailed("the event's calendar is gone");
            GError* error = nullptr;
            if (!e_cal_client_remove_object_sync(calendar->client.get(), uid.c_str(), nullptr, E_CAL_OBJ_MOD_THIS,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, &error))
                throw failed(error, "the event was not removed");
        });
    }

private:
    struct Calendar {
        GObjectPointer<ESource> source;
        GObjectPointer<ECalClient> client;
        GObjectPointer<ECalClientView> view;
        CalendarOccurrence::Calendar info;
        std::string ownAddress; // the backend's "cal-email-address", lower-case
        gulong diedHandler = 0;
        ~Calendar() {
            if (view) {
                g_signal_handlers_disconnect_matched(view.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, owner);
                GError* error = nullptr;
                e_cal_client_view_stop(view.get(), &error);
                g_clear_error(&error);
            }
            if (client && diedHandler)
                g_signal_handler_disconnect(client.get(), diedHandler);
        }
        EdsCalendarStore* owner = nullptr;
    };

    // Runs `work` on the store's thread and gives back its result or its exception.
    template <typename Work> auto onLoop(Work work) -> decltype(work()) {
        using Result = decltype(work());
        if (std::this_thread::get_id() == threadID_)
            return work();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> done = task->get_future();
        auto* call = new std::function<void()>([task] { (*task)(); });
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return done.get();
    }

    void ensureRegistry() {
        if (registry_)
            return;
        GError* error = nullptr;
        // The process's shared session connection would end the whole process when the bus goes away. It
        // is held here: the next caller would otherwise get a new one, made to end the process again.
        if (!bus_)
            bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus_) {
            g_dbus_connection_set_exit_on_close(bus_, FALSE);
        } else {
            std::string reason = messageOf(error);
            g_clear_error(&error);
            throw CalendarUnavailable("the session bus is not reachable: " + reason);
        }
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        if (!registry) {
            std::string reason = messageOf(error);
            g_clear_error(&error);
            throw CalendarUnavailable("the calendar service is not reachable: " + reason);
        }
        registry_.reset(registry);
        for (const char* signal : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
            g_signal_connect(registry, signal, G_CALLBACK(+[](ESourceRegistry*, ESource*, gpointer self) {
                                 static_cast<EdsCalendarStore*>(self)->sourcesChanged();
                             }),
                             this);
    }

    // Whether someone owns the registry's name on the bus: a registry that went away leaves its last
    // sources behind in the client.
    bool registryAnswers() {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", registryBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        return owned;
    }

    static CalendarWriteFailed failed(GError* error, const std::string& what) {
        std::string reason = error && error->message ? what + ": " + error->message : what;
        g_clear_error(&error);
        return CalendarWriteFailed(reason);
    }

    std::optional<Source> sourceNamed(const std::string& uid) {
        GObjectPointer<ESource> source(e_source_registry_ref_source(registry_.get(), uid.c_str()));
        if (!source)
            return std::nullopt;
        const gchar* name = e_source_get_display_name(source.get());
        return Source{uid, name ? name : "", uid == localStubUID};
    }

    // An open calendar that takes changes; throws CalendarWriteFailed for any other.
    Calendar& writable(const std::string& calendarUID) {
        ensureRegistry();
        std::vector<std::string> skipped;
        openCalendars(skipped);
        auto found = calendars_.find(calendarUID);
        if (found == calendars_.end())
            throw CalendarWriteFailed("the calendar " + calendarUID + " is not there" +
                                      (skipped.empty() ? std::string() : " (" + skipped.front() + ")"));
        if (e_client_is_readonly(E_CLIENT(found->second->client.get())))
            throw CalendarWriteFailed("the calendar " + found->second->info.title + " is read-only");
        return *found->second;
    }

    // The open calendar and the component UID of an event identifier ("<calendar>/<UID>").
    std::pair<Calendar*, std::string> eventOf(const std::string& eventID) {
        const std::size_t slash = eventID.find('/');
        if (slash == std::string::npos)
            return {nullptr, {}};
        ensureRegistry();
        std::vector<std::string> ignored;
        openCalendars(ignored);
        auto found = calendars_.find(eventID.substr(0, slash));
        if (found == calendars_.end())
            return {nullptr, {}};
        return {found->second.get(), eventID.substr(slash + 1)};
    }

    void sourcesChanged() {
        sourcesChanged_ = true;
        notifyListeners();
    }

    void notifyListeners() {
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard lock(listenersMutex_);
            for (const auto& [id, listener] : listeners_)
                listeners.push_back(listener);
        }
        for (const auto& listener : listeners)
            listener();
    }

    // The enabled calendars opened, those gone or disabled closed.
    void openCalendars(std::vector<std::string>& skipped) {
        GList* sources = e_source_registry_list_enabled(registry_.get(), E_SOURCE_EXTENSION_CALENDAR);
        std::set<std::string> enabled;
        std::vector<ESource*> order;
        for (GList* item = sources; item; item = item->next) {
            auto* source = static_cast<ESource*>(item->data);
            enabled.insert(e_source_get_uid(source));
            order.push_back(source);
        }
        for (auto it = calendars_.begin(); it != calendars_.end();)
            it = enabled.contains(it->first) ? std::next(it) : calendars_.erase(it);
        identities_ = ownIdentities();
        for (ESource* source : order) {
            const std::string uid = e_source_get_uid(source);
            auto found = calendars_.find(uid);
            if (found != calendars_.end()) {
                found->second->info = describe(source, found->second->client.get());
                continue;
            }
            std::string reason;
            if (std::unique_ptr<Calendar> calendar = open(source, reason))
                calendars_.emplace(uid, std::move(calendar));
            else
                skipped.push_back("the calendar " + std::string(e_source_get_display_name(source)) + " (" + uid +
                                  ") would not open: " + reason);
        }
        g_list_free_full(sources, g_object_unref);
        sourcesChanged_ = false;
    }

    std::set<std::string> ownIdentities() {
        std::set<std::string> addresses;
        GList* sources = e_source_registry_list_enabled(registry_.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
        for (GList* item = sources; item; item = item->next) {
            auto* identity = static_cast<ESourceMailIdentity*>(
                e_source_get_extension(static_cast<ESource*>(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            if (const gchar* address = e_source_mail_identity_get_address(identity); address && *address)
                addresses.insert(bareAddress(address));
        }
        g_list_free_full(sources, g_object_unref);
        return addresses;
    }

    CalendarOccurrence::Calendar describe(ESource* source, ECalClient* client) {
        CalendarOccurrence::Calendar info;
        info.uid = e_source_get_uid(source);
        if (const gchar* name = e_source_get_display_name(source))
            info.title = name;
        if (const gchar* parentUID = e_source_get_parent(source)) {
            info.sourceUID = parentUID;
            if (ESource* parent = e_source_registry_ref_source(registry_.get(), parentUID)) {
                if (const gchar* name = e_source_get_display_name(parent))
                    info.sourceTitle = name;
                g_object_unref(parent);
            }
        }
        info.isWritable = client && !e_client_is_readonly(E_CLIENT(client));
        auto* backend = static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        const std::string backendName = backend && e_source_backend_get_backend_name(backend)
                                            ? e_source_backend_get_backend_name(backend)
                                            : "";
        info.isSubscribed = backendName == "webcal" || backendName == "contacts";
        return info;
    }

    std::unique_ptr<Calendar> open(ESource* source, std::string& reason) {
        GError* error = nullptr;
        // Not waiting for the backend to come online: a computer that counts as offline would make every
        // calendar wait out the whole time, and a remote calendar reads what it holds meanwhile.
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr, &error);
        if (!client) {
            reason = messageOf(error);
            g_clear_error(&error);
            return nullptr;
        }
        auto calendar = std::make_unique<Calendar>();
        calendar->owner = this;
        calendar->source.reset(static_cast<ESource*>(g_object_ref(source)));
        calendar->client.reset(E_CAL_CLIENT(client));
        // All-day events and floating times are placed in this computer's zone.
        e_cal_client_set_default_timezone(calendar->client.get(), e_cal_util_get_system_timezone());
        gchar* address = nullptr;
        if (e_client_get_backend_property_sync(client, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address, nullptr,
                                               nullptr) &&
            address)
            calendar->ownAddress = bareAddress(address);
        g_free(address);
        calendar->info = describe(source, calendar->client.get());
        calendar->diedHandler = g_signal_connect(client, "backend-died", G_CALLBACK(+[](EClient* died, gpointer self) {
                                                     static_cast<EdsCalendarStore*>(self)->backendDied(died);
                                                 }),
                                                 this);

        ECalClientView* view = nullptr;
        if (e_cal_client_get_view_sync(calendar->client.get(), "#t", &view, nullptr, &error) && view) {
            calendar->view.reset(view);
            // What the calendar holds already is read by the reads; the view reports what changes after.
            e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
            for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(view, signal, G_CALLBACK(+[](ECalClientView*, gpointer, gpointer self) {
                                     static_cast<EdsCalendarStore*>(self)->notifyListeners();
                                 }),
                                 this);
            e_cal_client_view_start(view, &error);
        }
        // A calendar without a view still reads; its changes show at the next read.
        g_clear_error(&error);
        return calendar;
    }

    // Closed after the signal's emission, on the loop: the next read opens the calendar again if it can.
    void backendDied(EClient* client) {
        struct Died {
            EdsCalendarStore* store;
            EClient* client;
        };
        GSource* later = g_idle_source_new();
        g_source_set_callback(
            later,
            [](gpointer data) -> gboolean {
                auto* died = static_cast<Died*>(data);
                auto& calendars = died->store->calendars_;
                for (auto it = calendars.begin(); it != calendars.end();)
                    it = E_CLIENT(it->second->client.get()) == died->client ? calendars.erase(it) : std::next(it);
                died->store->notifyListeners();
                return G_SOURCE_REMOVE;
            },
            new Died{this, client}, [](gpointer data) { delete static_cast<Died*>(data); });
        g_source_attach(later, context_);
        g_source_unref(later);
    }

    // What the occurrences of one event read so far share: their count, and one copy of each text.
    struct EventSoFar {
        std::size_t occurrences = 0;
        std::optional<CalendarOccurrence::Text> summary, location, description, url;
    };

    struct InstanceContext {
        EdsCalendarStore* store;
        Calendar* calendar;
        Read* read;
        std::map<std::string, EventSoFar> events; // by UID, for the one calendar
    };

    void readCalendar(Calendar& calendar, double from, double to, Read& read) {
        InstanceContext context{this, &calendar, &read, {}};
        e_cal_client_generate_instances_sync(
            calendar.client.get(), static_cast<time_t>(from), static_cast<time_t>(to), nullptr,
            [](ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
               GError**) -> gboolean {
                auto* context = static_cast<InstanceContext*>(data);
                context->store->addInstance(*context, component, start, end);
                return TRUE;
            },
            &context);
    }

    static std::optional<double> secondsOf(ICalTime* time) {
        if (!time || i_cal_time_is_null_time(time) || !i_cal_time_is_valid_time(time))
            return std::nullopt;
        ICalTimezone* zone = i_cal_time_get_timezone(time);
        if (!zone || i_cal_time_is_date(time))
            zone = e_cal_util_get_system_timezone();
        return static_cast<double>(i_cal_time_as_timet_with_zone(time, zone));
    }

    // At most `limit` bytes of the text, cut at a character's start; whether it was cut.
    static std::string_view bounded(const char* text, std::size_t limit, bool& cut) {
        std::size_t length = strnlen(text, limit + 1);
        cut = length > limit;
        if (cut) {
            length = limit;
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
                --length;
        }
        return {text, length};
    }

    static std::string boundedName(const char* text) {
        if (!text)
            return {};
        bool cut = false;
        return std::string(bounded(text, maxNameBytes, cut));
    }

    static std::optional<std::string> nameOf(const char* text) {
        if (!text || !*text)
            return std::nullopt;
        return boundedName(text);
    }

    // The text as the event's occurrences share it: the copy an earlier occurrence made when it reads the
    // same, else a new one of at most `maxTextBytes` (cut at a character's start, with a sentence).
    static std::optional<CalendarOccurrence::Text>
    sharedText(const char* text, std::optional<CalendarOccurrence::Text>& earlier, const Calendar& calendar,
               Read& read) {
        if (!text || !*text)
            return std::nullopt;
        bool cut = false;
        const std::string_view kept = bounded(text, maxTextBytes, cut);
        if (earlier && **earlier == kept)
            return earlier;
        if (cut)
            read.skipped.push_back(textPastLimit(calendar.info.title));
        earlier = CalendarOccurrence::Text(std::string(kept));
        return earlier;
    }

    static std::string parameterText(ICalProperty* property, ICalParameterKind kind) {
        ICalParameter* parameter = i_cal_property_get_first_parameter(property, kind);
        if (!parameter)
            return {};
        std::string text;
        if (gchar* ical = i_cal_parameter_as_ical_string(parameter)) {
            text = boundedName(ical);
            g_free(ical);
        }
        g_object_unref(parameter);
        // "PARTSTAT=ACCEPTED" gives "ACCEPTED".
        if (std::size_t equals = text.find('='); equals != std::string::npos)
            text.erase(0, equals + 1);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    bool isOwn(const Calendar& calendar, const std::string& address) const {
        if (address.empty())
            return false;
        return address == calendar.ownAddress || identities_.contains(address);
    }

    void addInstance(InstanceContext& context, ICalComponent* component, ICalTime* start, ICalTime* end) {
        Calendar& calendar = *context.calendar;
        Read& read = *context.read;
        CalendarOccurrence occurrence;
        if (const char* uid = i_cal_component_get_uid(component)) {
            bool cut = false;
            occurrence.uid = bounded(uid, maxNameBytes, cut);
            if (cut) {
                read.skipped.push_back(identifierPastLimit(calendar.info.title));
                return;
            }
        }
        EventSoFar& soFar = context.events[occurrence.uid];
        if (++soFar.occurrences > maxOccurrencesPerEvent) {
            if (soFar.occurrences == maxOccurrencesPerEvent + 1)
                read.skipped.push_back(occurrencesPastLimit(calendar.info.title));
            return;
        }
        occurrence.calendar = calendar.info;
        ICalTime* dtstart = i_cal_component_get_dtstart(component);
        const bool hasStart = dtstart && !i_cal_time_is_null_time(dtstart);
        occurrence.isAllDay = dtstart && i_cal_time_is_date(dtstart);
        if (dtstart)
            g_object_unref(dtstart);
        if (!hasStart) {
            read.skipped.push_back("an event of " + calendar.info.title + " has no start");
            return;
        }
        occurrence.start = secondsOf(start);
        occurrence.end = secondsOf(end);
        occurrence.summary =
            sharedText(i_cal_component_get_summary(component), soFar.summary, calendar, read);
        occurrence.location =
            sharedText(i_cal_component_get_location(component), soFar.location, calendar, read);
        occurrence.description =
            sharedText(i_cal_component_get_description(component), soFar.description, calendar, read);
        if (i_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED)
            occurrence.status = "CANCELLED";
        if (ICalProperty* url = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY)) {
            occurrence.url = sharedText(i_cal_property_get_url(url), soFar.url, calendar, read);
            g_object_unref(url);
        }
        for (ICalProperty* property = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); property;
             property = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY)) {
            if (occurrence.attendees.size() == maxAttendees) {
                g_object_unref(property);
                if (soFar.occurrences == 1)
                    read.skipped.push_back(attendeesPastLimit(calendar.info.title));
                break;
            }
            CalendarOccurrence::Attendee attendee;
            attendee.address = boundedName(i_cal_property_get_attendee(property));
            if (ICalParameter* cn = i_cal_property_get_first_parameter(property, I_CAL_CN_PARAMETER)) {
                attendee.name = nameOf(i_cal_parameter_get_cn(cn));
                g_object_unref(cn);
            }
            attendee.cuType = parameterText(property, I_CAL_CUTYPE_PARAMETER);
            attendee.partStat = parameterText(property, I_CAL_PARTSTAT_PARAMETER);
            attendee.isYou = isOwn(calendar, bareAddress(attendee.address.c_str()));
            occurrence.attendees.push_back(std::move(attendee));
            g_object_unref(property);
        }
        if (ICalProperty* organizer = i_cal_component_get_first_property(component, I_CAL_ORGANIZER_PROPERTY)) {
            const char* address = i_cal_property_get_organizer(organizer);
            occurrence.organizer = CalendarOccurrence::Organizer{
                boundedName(address), isOwn(calendar, bareAddress(boundedName(address).c_str()))};
            g_object_unref(organizer);
        }
        bool recurs = e_cal_util_component_has_recurrences(component);
        if (ICalProperty* recurrenceID = i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY)) {
            recurs = true;
            g_object_unref(recurrenceID);
        }
        occurrence.isRecurring = recurs;
        read.occurrences.push_back(std::move(occurrence));
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::thread::id threadID_;

    // On the loop's thread.
    GDBusConnection* bus_ = nullptr;
    GObjectPointer<ESourceRegistry> registry_;
    std::map<std::string, std::unique_ptr<Calendar>> calendars_;
    std::set<std::string> identities_;
    bool sourcesChanged_ = false;

    std::mutex listenersMutex_;
    std::map<ListenerID, std::function<void()>> listeners_;
    ListenerID nextListener_ = 1;
};

} // namespace

} // namespace corvanel::platform

extern "C" __attribute__((visibility("default"))) corvanel::platform::CalendarStore* corvanel_calendar_store() {
    // Never torn down: the thread and its clients last until the process ends, and a teardown at exit
    // would wait on a calendar service that may be gone.
    static auto* store = new corvanel::platform::EdsCalendarStore;
    return store;
}
