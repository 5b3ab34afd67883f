// The GPU layer: Vulkan with ImGui's Vulkan back end.
//
// Sections: back-end choice and presentation rules / Vulkan errors /
// adapter choice / the back end (init, fonts, frames, teardown).
//
// Teardown frees whatever init reached, so a run that fails half-way (no
// Vulkan loader, no adapter that can draw to the window, no device) leaves
// the process clean for an OpenGL run, and the other way round.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_vulkan.h>

#include <fmt/format.h>

#include "window/backend.h"

namespace vyr::window {

// --- back-end choice and presentation rules --------------------------------------

std::optional<std::string> gpu_backend_notice(const char* value) {
    // An unset variable reads as empty text here, and the null pointer itself is tested again
    // below, so that unset and set-but-empty can be told apart.
    std::string v = value ? value : "";
    // Folds ASCII letters only, whatever the locale; the unsigned char parameter keeps bytes above
    // 127 from turning negative.
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    // A list of back ends may be given; Vulkan anywhere in it is served.
    std::size_t start = 0;
    bool names_vulkan = false, names_dx12 = false;
    // With "DX12, Vulkan" the first pass reads "dx12" and moves start to 5, the second reads "
    // vulkan", trims it and sets start to 13, past the size of 12, which ends the loop. The test
    // is <= so that empty text and a trailing comma give an empty item, which matches neither
    // name.
    while (start <= v.size()) {
        std::size_t end = v.find(',', start);
        if (end == std::string::npos) end = v.size();
        std::string item = v.substr(start, end - start);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
        if (item == "vulkan") names_vulkan = true;
        if (item == "dx12") names_dx12 = true;
        start = end + 1;
    }
    // Vulkan in the list outranks dx12 beside it, and an unset variable is no one's choice, so
    // neither gives a notice. A variable set to empty text does reach the last return.
    if (names_vulkan || !value) return std::nullopt;
    if (names_dx12)
        return fmt::format("{}={}: DirectX 12 does not exist on this system; using Vulkan",
                           kGpuBackendVar, value);
    return fmt::format("{}={}: not a back end this program knows; using Vulkan", kGpuBackendVar,
                       value);
}

// With FIFO and mailbox offered, AutoVsync gives FIFO and AutoNoVsync gives mailbox. An empty
// list, as after a failed query, gives FIFO in both cases.
VkPresentModeKHR choose_present_mode(PresentMode mode, const std::vector<VkPresentModeKHR>& offered) {
    auto has = [&](VkPresentModeKHR m) {
        return std::find(offered.begin(), offered.end(), m) != offered.end();
    };
    if (mode == PresentMode::AutoVsync) {
        if (has(VK_PRESENT_MODE_FIFO_RELAXED_KHR)) return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
        return VK_PRESENT_MODE_FIFO_KHR;
    }
    if (has(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (has(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
    // Every surface offers FIFO.
    return VK_PRESENT_MODE_FIFO_KHR;
}

std::uint32_t min_image_count_for_latency(std::uint32_t latency) {
    // One image more than the queued frames, but at least 2, which ImGui's Vulkan back end
    // demands: latency 0 or 1 gives 2, latency 2 gives 3.
    return std::max<std::uint32_t>(2, latency + 1);
}

// --- Vulkan errors -------------------------------------------------------------------

namespace {

// ImGui's Vulkan back end reports results through a plain function pointer;
// the first failure is kept here and turned into the run's failure.
VkResult g_first_failure = VK_SUCCESS;

// Vulkan errors are negative; positive codes such as VK_SUBOPTIMAL_KHR are states and pass. Later
// errors are dropped, since they often just follow from the first. The value stays set until the
// next init clears it.
void note_vk_result(VkResult r) {
    if (r < 0 && g_first_failure == VK_SUCCESS) g_first_failure = r;
}

const char* vk_text(VkResult r) {
    switch (r) {
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of memory";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of GPU memory";
        case VK_ERROR_INITIALIZATION_FAILED: return "initialisation failed";
        case VK_ERROR_DEVICE_LOST: return "the GPU device was lost";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "a needed extension is missing";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "a needed feature is missing";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "no compatible Vulkan driver";
        case VK_ERROR_SURFACE_LOST_KHR: return "the window surface was lost";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "the window is in use by another renderer";
        case VK_ERROR_OUT_OF_DATE_KHR: return "the swap chain is out of date";
        default: return "Vulkan error";
    }
}

// The number is kept in the text so that codes vk_text has no words for can still be told apart: a
// lost device ends in "the GPU device was lost (-4)".
Status vk_failure(const char* what, VkResult r) {
    return make_error(fmt::format("{}: {} ({})", what, vk_text(r), static_cast<int>(r)));
}

// --- adapter choice -------------------------------------------------------------------

int type_rank(VkPhysicalDeviceType t) {
    // Lower is better. The values must stay below the starting rank in choose_adapter, or an
    // adapter of that type could never be picked.
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
        default: return 4;
    }
}

bool has_swapchain_extension(VkPhysicalDevice dev) {
    std::uint32_t n = 0;
    if (vkEnumerateDeviceExtensionProperties(dev, nullptr, &n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> exts(n);
    // VK_INCOMPLETE is positive and so accepted: the list may have grown between the two calls.
    // Entries left unfilled hold empty names and match nothing.
    if (vkEnumerateDeviceExtensionProperties(dev, nullptr, &n, exts.data()) < 0) return false;
    for (const auto& e : exts)
        if (std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) return true;
    return false;
}

// A queue family that draws and can present to the surface.
std::optional<std::uint32_t> drawing_queue(VkPhysicalDevice dev, VkSurfaceKHR surface) {
    // Gives the lowest family index that can do both jobs. One family must do both, because
    // create_device makes a single queue and draw and present both use it.
    std::uint32_t n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(dev, &n, nullptr);
    std::vector<VkQueueFamilyProperties> families(n);
    vkGetPhysicalDeviceQueueFamilyProperties(dev, &n, families.data());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
        VkBool32 present = VK_FALSE;
        // A failed query counts as "cannot present", so the search goes on with the next family.
        if (vkGetPhysicalDeviceSurfaceSupportKHR(dev, i, surface, &present) == VK_SUCCESS && present)
            return i;
    }
    return std::nullopt;
}

// Null and all-blank text both give an empty string, which the shell's GpuRenderState allows for
// the driver fields.
std::string trimmed(const char* s) {
    std::string t = s ? s : "";
    const auto first = t.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = t.find_last_not_of(" \t\r\n");
    return t.substr(first, last - first + 1);
}

// --- the back end --------------------------------------------------------------------

class VulkanBackend final : public Backend {
public:
    // Covers a failed init too: its early returns free nothing themselves. Running shutdown twice
    // does no harm, because it clears the handles and flags it tests.
    ~VulkanBackend() override { shutdown(); }

    // Must be set before the window is created. By default GLFW gives a window an OpenGL context,
    // and glfwCreateWindowSurface refuses a window that has one.
    void window_hints() override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

    std::string window_failure(const std::string& reason) const override {
        std::string text = "Can't open a window for Vulkan";
        if (!reason.empty()) text += ": " + reason;
        return text;
    }

    Status init(GLFWwindow* window, const WindowOptions& options) override {
        // The failure slot outlives a run, so a leftover error from an earlier one would otherwise
        // fail this init at its last check.
        g_first_failure = VK_SUCCESS;
        window_ = window;
        // The notice is a message on stderr and nothing more; whatever the variable holds, the run
        // goes on with Vulkan.
        if (auto notice = gpu_backend_notice(std::getenv(kGpuBackendVar)))
            std::fprintf(stderr, "%s\n", notice->c_str());

        if (!glfwVulkanSupported()) {
            std::string reason = take_glfw_error();
            return make_error("Vulkan is not available" + (reason.empty() ? "" : ": " + reason));
        }
        // The order of the steps is fixed: the surface needs the instance, the adapter is judged
        // by whether it can present to that surface, the device needs the adapter and its queue
        // family, and the swap chain needs them all.
        if (Status s = create_instance(options); !s) return s;

        if (VkResult r = glfwCreateWindowSurface(instance_, window, nullptr, &surface_); r != VK_SUCCESS)
            return vk_failure("Can't draw to the window with Vulkan", r);

        if (Status s = choose_adapter(); !s) return s;
        if (Status s = create_device(); !s) return s;
        if (Status s = create_swapchain(options); !s) return s;

        // The true argument lets ImGui install its own GLFW input callbacks on the window.
        if (!ImGui_ImplGlfw_InitForVulkan(window, true))
            return make_error("Can't start the GUI on the window");
        // Set right after success, so that shutdown takes down exactly the ImGui halves that came
        // up, even when the renderer below fails.
        platform_up_ = true;

        // Filled in the member rather than a local, because reload_fonts starts the renderer again
        // from the same values.
        ImGui_ImplVulkan_InitInfo& info = info_;
        info = ImGui_ImplVulkan_InitInfo{};
        info.Instance = instance_;
        info.PhysicalDevice = adapter_;
        info.Device = device_;
        info.QueueFamily = queue_family_;
        info.Queue = queue_;
        info.PipelineCache = VK_NULL_HANDLE;
        info.DescriptorPool = pool_;
        info.Subpass = 0;
        info.MinImageCount = min_image_count_;
        // The count the swap chain really got, which may be higher than the minimum asked for.
        info.ImageCount = wd_.ImageCount;
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        info.Allocator = nullptr;
        info.CheckVkResultFn = note_vk_result;
        if (!ImGui_ImplVulkan_Init(&info, wd_.RenderPass))
            return make_error("Can't start the GUI's Vulkan renderer");
        renderer_up_ = true;
        // Vulkan errors met during ImGui's init arrive through note_vk_result, not through its
        // return value, so a true result alone does not prove success. The flag is already set, so
        // shutdown still takes the renderer down.
        if (g_first_failure != VK_SUCCESS) return vk_failure("Can't start the GUI's Vulkan renderer", g_first_failure);
        return Status{};
    }

    void fill_creation(CreationContext& ctx) override {
        state_.instance = instance_;
        state_.adapter = adapter_;
        state_.device = device_;
        state_.queue = queue_;
        state_.queue_family = queue_family_;
        // Points into this object, so the pointer must not be used after the back end is gone. The
        // adapter and driver texts were already filled by describe_adapter during init.
        ctx.gpu = &state_;
    }

    // Uploads the font atlas, which the app creator may have extended.
    Status after_create() override {
        // Borrows the command pool and buffer of the current frame slot instead of making its own.
        // Resetting the pool needs the GPU to be done with it: at start nothing was drawn yet, and
        // reload_fonts waits for the device first.
        ImGui_ImplVulkanH_Frame* fd = &wd_.Frames[wd_.FrameIndex];
        VkResult r = vkResetCommandPool(device_, fd->CommandPool, 0);
        if (r != VK_SUCCESS) return vk_failure("Can't upload the GUI fonts", r);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags |= VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        r = vkBeginCommandBuffer(fd->CommandBuffer, &begin);
        if (r != VK_SUCCESS) return vk_failure("Can't upload the GUI fonts", r);
        // Only records the copy from a staging buffer into the font image; the pixels move when
        // the GPU runs the submitted commands.
        ImGui_ImplVulkan_CreateFontsTexture(fd->CommandBuffer);
        r = vkEndCommandBuffer(fd->CommandBuffer);
        if (r != VK_SUCCESS) return vk_failure("Can't upload the GUI fonts", r);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd->CommandBuffer;
        r = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
        if (r != VK_SUCCESS) return vk_failure("Can't upload the GUI fonts", r);
        // The submit above carries no fence, so waiting for the whole device is how the end of the
        // copy is known. The staging buffer freed next must not go while the GPU still reads it.
        r = vkDeviceWaitIdle(device_);
        if (r != VK_SUCCESS) return vk_failure("Can't upload the GUI fonts", r);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        if (g_first_failure != VK_SUCCESS) return vk_failure("Can't upload the GUI fonts", g_first_failure);
        return Status{};
    }

    // The renderer is brought down and up again around the new atlas: its
    // font image, view and descriptor set are its own and it has no call
    // that replaces them. The pool is emptied between, so nothing of the
    // old atlas stays behind however often the fonts grow.
    Status reload_fonts() override {
        if (!renderer_up_) return Status{};
        // Frames still in flight may sample the old font image, which the shutdown below destroys.
        if (VkResult r = vkDeviceWaitIdle(device_); r != VK_SUCCESS) return vk_failure("Can't upload the GUI fonts", r);
        ImGui_ImplVulkan_Shutdown();
        // Cleared while the renderer is down, so that if a later step fails, shutdown does not
        // take it down a second time.
        renderer_up_ = false;
        // Frees every descriptor set taken from this pool, whoever allocated it. Sets made for
        // other images must be made again after a reload.
        if (VkResult r = vkResetDescriptorPool(device_, pool_, 0); r != VK_SUCCESS)
            return vk_failure("Can't upload the GUI fonts", r);
        // The swap chain may have been rebuilt since init with a different number of images, so
        // the saved values are refreshed first.
        info_.MinImageCount = min_image_count_;
        info_.ImageCount = wd_.ImageCount;
        if (!ImGui_ImplVulkan_Init(&info_, wd_.RenderPass)) return make_error("Can't start the GUI's Vulkan renderer");
        renderer_up_ = true;
        return after_create();
    }

    void new_frame() override {
        // Both calls belong before ImGui::NewFrame: the GLFW half feeds it the window size, time
        // and mouse state.
        ImGui_ImplVulkan_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }

    Status render(ImDrawData* draw_data, const std::array<float, 4>& clear, bool visible) override {
        // A hidden window is no failure. A pending rebuild stays pending and is done by the next
        // visible call.
        if (!visible) return Status{};
        // Draw and present only flag a stale swap chain; it is replaced here, before the next
        // image is asked for.
        if (rebuild_) {
            int w = 0, h = 0;
            glfwGetFramebufferSize(window_, &w, &h);
            // A minimised window can have a framebuffer of 0 x 0, for which no swap chain can be
            // made. The flag stays set, so a later frame tries again.
            if (w <= 0 || h <= 0) return Status{};
            ImGui_ImplVulkan_SetMinImageCount(min_image_count_);
            ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, adapter_, device_, &wd_, queue_family_,
                                                   nullptr, w, h, min_image_count_);
            wd_.FrameIndex = 0;
            rebuild_ = false;
            if (wd_.Swapchain == VK_NULL_HANDLE) return make_error("Can't rebuild the Vulkan swap chain");
        }
        // Colour is multiplied by alpha, alpha is kept as it is. App's default clear colour of
        // 8/255 with alpha 180/255 becomes about 0.031 * 0.706 = 0.022 per colour channel.
        for (int i = 0; i < 4; ++i) wd_.ClearValue.color.float32[i] = i < 3 ? clear[i] * clear[3] : clear[3];
        if (Status s = draw(draw_data); !s) return s;
        // If draw skipped the frame because of a stale swap chain, present sees the flag and
        // returns success, so the frame is dropped without ending the run.
        if (Status s = present(); !s) return s;
        if (g_first_failure != VK_SUCCESS) return vk_failure("Vulkan drawing failed", g_first_failure);
        return Status{};
    }

    void shutdown() override {
        // Nothing below may be destroyed while the GPU still uses it. From here objects go in
        // reverse order of dependence, and a handle init never reached is null and skipped.
        if (device_) vkDeviceWaitIdle(device_);
        // Before the pool and the device, since the renderer frees its descriptor set and GPU
        // objects through them.
        if (renderer_up_) ImGui_ImplVulkan_Shutdown();
        if (platform_up_) ImGui_ImplGlfw_Shutdown();
        renderer_up_ = platform_up_ = false;
        if (wd_.Surface != VK_NULL_HANDLE) {
            // Frees the swap chain, its frames, the render pass and the surface.
            ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &wd_, nullptr);
            // Without this the surface would be destroyed again below. When init failed before
            // create_swapchain, wd_.Surface is null, this block is skipped and the later call
            // frees the surface.
            surface_ = VK_NULL_HANDLE;
        }
        if (pool_) vkDestroyDescriptorPool(device_, pool_, nullptr);
        pool_ = VK_NULL_HANDLE;
        if (device_) vkDestroyDevice(device_, nullptr);
        device_ = VK_NULL_HANDLE;
        if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
        surface_ = VK_NULL_HANDLE;
        if (instance_) vkDestroyInstance(instance_, nullptr);
        instance_ = VK_NULL_HANDLE;
        // Adapter and queue have no destroy call; they end with the instance and the device. They
        // are cleared so that no stale handle is left, and choose_adapter relies on a null adapter
        // to tell that none was found.
        adapter_ = VK_NULL_HANDLE;
        queue_ = VK_NULL_HANDLE;
        window_ = nullptr;
    }

private:
    Status create_instance(const WindowOptions& options) {
        std::uint32_t count = 0;
        // The array belongs to GLFW and must not be freed. Null means that no window surface can
        // be made on this system.
        const char** required = glfwGetRequiredInstanceExtensions(&count);
        if (!required) {
            std::string reason = take_glfw_error();
            return make_error(reason.empty()
                                  ? "Vulkan can't draw to windows here: no Vulkan driver offers window surfaces"
                                  : "Vulkan can't draw to windows here: " + reason);
        }
        std::uint32_t loader_version = VK_API_VERSION_1_0;
        // Looked up by name because a Vulkan 1.0 loader lacks this function; the version then
        // stays at 1.0.
        auto enumerate_version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
            vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
        if (enumerate_version) enumerate_version(&loader_version);
        // 1.2 for the driver's name and version text, when the loader has it.
        api_version_ = std::min<std::uint32_t>(loader_version, VK_API_VERSION_1_2);

        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = options.app_name.c_str();
        app.pEngineName = options.app_name.c_str();
        // A 1.3 loader leads to 1.2 here and a 1.1 loader to 1.1. Asking a 1.0 implementation for
        // more may be refused as an incompatible driver.
        app.apiVersion = api_version_;
        VkInstanceCreateInfo create{};
        create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        create.pApplicationInfo = &app;
        create.enabledExtensionCount = count;
        create.ppEnabledExtensionNames = required;
        if (VkResult r = vkCreateInstance(&create, nullptr, &instance_); r != VK_SUCCESS) {
            // After a failed create the handle's content can't be relied on; null makes shutdown
            // skip it.
            instance_ = VK_NULL_HANDLE;
            return vk_failure("Can't start Vulkan", r);
        }
        return Status{};
    }

    Status choose_adapter() {
        std::uint32_t n = 0;
        VkResult r = vkEnumeratePhysicalDevices(instance_, &n, nullptr);
        if (r != VK_SUCCESS) return vk_failure("Can't list the Vulkan adapters", r);
        std::vector<VkPhysicalDevice> devices(n);
        // With no adapters the list stays empty, the loop does nothing and the run fails with the
        // message below.
        if (n) vkEnumeratePhysicalDevices(instance_, &n, devices.data());
        // Above the worst type_rank of 4, so the first usable adapter is taken whatever its type.
        int best_rank = 100;
        for (VkPhysicalDevice dev : devices) {
            if (!has_swapchain_extension(dev)) continue;
            auto queue = drawing_queue(dev, surface_);
            if (!queue) continue;
            VkPhysicalDeviceProperties props;
            vkGetPhysicalDeviceProperties(dev, &props);
            const int rank = type_rank(props.deviceType);
            // The strict comparison keeps the earlier of two equals: an integrated GPU followed by
            // two discrete ones ranks 1, 0, 0, and the first discrete one wins.
            if (rank < best_rank) {
                best_rank = rank;
                adapter_ = dev;
                // Stored together with the adapter, because a family index means something only
                // for the adapter it was read from.
                queue_family_ = *queue;
            }
        }
        if (!adapter_) return make_error("No Vulkan adapter can draw to this window");
        describe_adapter();
        return Status{};
    }

    void describe_adapter() {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(adapter_, &props);
        state_.backend_name = "Vulkan";
        state_.adapter_name = props.deviceName;
        // Both sides must reach 1.2: the instance version asked for and the adapter's own. The
        // driver structure is core from 1.2 on. Otherwise the driver texts stay empty.
        if (api_version_ >= VK_API_VERSION_1_2 && props.apiVersion >= VK_API_VERSION_1_2) {
            VkPhysicalDeviceDriverProperties driver{};
            driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
            VkPhysicalDeviceProperties2 props2{};
            props2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
            // Chained structure: the one call fills the driver fields along with the general
            // properties.
            props2.pNext = &driver;
            vkGetPhysicalDeviceProperties2(adapter_, &props2);
            state_.driver_name = trimmed(driver.driverName);
            state_.driver_info = trimmed(driver.driverInfo);
        }
    }

    Status create_device() {
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue{};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue.queueFamilyIndex = queue_family_;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        // choose_adapter has already passed over adapters without this extension, so asking for it
        // here matches the check made there.
        const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        VkDeviceCreateInfo create{};
        create.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        create.queueCreateInfoCount = 1;
        create.pQueueCreateInfos = &queue;
        create.enabledExtensionCount = 1;
        create.ppEnabledExtensionNames = extensions;
        if (VkResult r = vkCreateDevice(adapter_, &create, nullptr, &device_); r != VK_SUCCESS) {
            device_ = VK_NULL_HANDLE;
            return vk_failure("Can't open the Vulkan device", r);
        }
        // Index 0 is the one queue requested above. The queue belongs to the device and needs no
        // freeing.
        vkGetDeviceQueue(device_, queue_family_, 0, &queue_);

        // The pool ImGui's back end takes its descriptor sets from (the
        // font texture, and images the views may add later).
        const VkDescriptorType types[] = {
            VK_DESCRIPTOR_TYPE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
            VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
            VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
            VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
            VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC,
            VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT};
        std::vector<VkDescriptorPoolSize> sizes;
        // Eleven types with 1000 descriptors each, so maxSets below comes to 11000.
        for (VkDescriptorType t : types) sizes.push_back({t, 1000});
        VkDescriptorPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        // ImGui gives single descriptor sets back to the pool, which Vulkan allows only with this
        // flag.
        pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool.maxSets = 1000 * static_cast<std::uint32_t>(sizes.size());
        pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        if (VkResult r = vkCreateDescriptorPool(device_, &pool, nullptr, &pool_); r != VK_SUCCESS) {
            pool_ = VK_NULL_HANDLE;
            return vk_failure("Can't prepare the Vulkan device", r);
        }
        return Status{};
    }

    Status create_swapchain(const WindowOptions& options) {
        // From here on the helper window owns the surface.
        wd_.Surface = surface_;
        // In order of preference, and plain UNORM on purpose: ImGui's colours are already sRGB
        // values, and an SRGB format would encode them a second time.
        const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM,
                                    VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8_UNORM};
        wd_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(
            adapter_, surface_, formats, static_cast<int>(std::size(formats)),
            VK_COLORSPACE_SRGB_NONLINEAR_KHR);

        std::uint32_t n = 0;
        vkGetPhysicalDeviceSurfacePresentModesKHR(adapter_, surface_, &n, nullptr);
        std::vector<VkPresentModeKHR> offered(n);
        if (n) vkGetPhysicalDeviceSurfacePresentModesKHR(adapter_, surface_, &n, offered.data());
        wd_.PresentMode = choose_present_mode(options.present_mode, offered);
        // Kept in a member because later swap chain rebuilds and renderer restarts must use the
        // same minimum.
        min_image_count_ = min_image_count_for_latency(options.max_frame_latency);

        int w = 0, h = 0;
        // Size in pixels, which on a scaled display differs from the logical points in the window
        // options.
        glfwGetFramebufferSize(window_, &w, &h);
        ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, adapter_, device_, &wd_, queue_family_,
                                               nullptr, w, h, min_image_count_);
        // The helper reports failures only once ImGui's back end is up, so
        // its result is checked by what it made.
        if (wd_.Swapchain == VK_NULL_HANDLE || wd_.RenderPass == VK_NULL_HANDLE || wd_.ImageCount == 0)
            return make_error("Can't make the Vulkan swap chain for the window");
        return Status{};
    }

    Status draw(ImDrawData* draw_data) {
        // The semaphores have an index of their own, since the image index is not known until the
        // acquire returns, and the acquire already needs a semaphore to signal.
        VkSemaphore acquired = wd_.FrameSemaphores[wd_.SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore complete = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
        VkResult r = vkAcquireNextImageKHR(device_, wd_.Swapchain, UINT64_MAX, acquired,
                                           VK_NULL_HANDLE, &wd_.FrameIndex);
        // The surface has changed, usually by a resize. This frame is skipped and render makes a
        // new swap chain the next time it runs visibly.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            return Status{};
        }
        if (r != VK_SUCCESS) return vk_failure("Can't get the next Vulkan image", r);

        ImGui_ImplVulkanH_Frame* fd = &wd_.Frames[wd_.FrameIndex];
        // The fence belongs to this image's frame slot and is signalled when its last submit has
        // finished. Resetting the command pool before that would pull commands from under the GPU.
        // The helper creates fences signalled, so the first wait returns at once.
        if ((r = vkWaitForFences(device_, 1, &fd->Fence, VK_TRUE, UINT64_MAX)) != VK_SUCCESS)
            return vk_failure("Vulkan drawing failed", r);
        // Reset only when a submit is going to follow: the submit below is what signals the fence
        // again for the next wait on this slot.
        if ((r = vkResetFences(device_, 1, &fd->Fence)) != VK_SUCCESS)
            return vk_failure("Vulkan drawing failed", r);
        if ((r = vkResetCommandPool(device_, fd->CommandPool, 0)) != VK_SUCCESS)
            return vk_failure("Vulkan drawing failed", r);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags |= VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if ((r = vkBeginCommandBuffer(fd->CommandBuffer, &begin)) != VK_SUCCESS)
            return vk_failure("Vulkan drawing failed", r);

        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = wd_.RenderPass;
        pass.framebuffer = fd->Framebuffer;
        pass.renderArea.extent.width = static_cast<std::uint32_t>(wd_.Width);
        pass.renderArea.extent.height = static_cast<std::uint32_t>(wd_.Height);
        pass.clearValueCount = 1;
        pass.pClearValues = &wd_.ClearValue;
        vkCmdBeginRenderPass(fd->CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(draw_data, fd->CommandBuffer);
        vkCmdEndRenderPass(fd->CommandBuffer);

        // Only colour output waits for the acquired image; the stages before it may run while the
        // image is still on its way.
        const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd->CommandBuffer;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &complete;
        if ((r = vkEndCommandBuffer(fd->CommandBuffer)) != VK_SUCCESS)
            return vk_failure("Vulkan drawing failed", r);
        // This fence is the one waited for when the same image comes round again.
        if ((r = vkQueueSubmit(queue_, 1, &submit, fd->Fence)) != VK_SUCCESS)
            return vk_failure("Vulkan drawing failed", r);
        // Tells present that a finished image is waiting; it is consumed there, so one draw leads
        // to at most one present.
        presentable_ = true;
        return Status{};
    }

    Status present() {
        if (!presentable_ || rebuild_) return Status{};
        presentable_ = false;
        // Must be the semaphore draw had signalled. That holds because SemaphoreIndex moves on
        // only at the end of this method.
        VkSemaphore complete = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
        VkPresentInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &complete;
        info.swapchainCount = 1;
        info.pSwapchains = &wd_.Swapchain;
        info.pImageIndices = &wd_.FrameIndex;
        VkResult r = vkQueuePresentKHR(queue_, &info);
        // A suboptimal result still showed the frame; an out-of-date one did not. Either way the
        // swap chain is replaced before the next drawing.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            return Status{};
        }
        if (r != VK_SUCCESS) return vk_failure("Can't show the Vulkan frame", r);
        // Goes round the semaphore pairs: with 3 images the index runs 0, 1, 2, 0.
        wd_.SemaphoreIndex = (wd_.SemaphoreIndex + 1) % wd_.ImageCount;
        return Status{};
    }

    GLFWwindow* window_ = nullptr;
    std::uint32_t api_version_ = VK_API_VERSION_1_0;
    VkInstance instance_ = VK_NULL_HANDLE;
    // Owned here until create_swapchain hands it to wd_; the handle is kept afterwards for
    // queries.
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice adapter_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    ImGui_ImplVulkan_InitInfo info_{};
    // ImGui's helper holding the swap chain, render pass, per-image frames and semaphores. Its
    // ImageCount and frames can change with each rebuild, so they must be read afresh.
    ImGui_ImplVulkanH_Window wd_;
    std::uint32_t min_image_count_ = 2;
    bool platform_up_ = false;
    bool renderer_up_ = false;
    // Set when acquire or present finds the swap chain stale; cleared by render once a new one was
    // asked for.
    bool rebuild_ = false;
    bool presentable_ = false;
    // Handed out by pointer in fill_creation, so it has to live as long as the back end.
    GpuRenderState state_;
};

}  // namespace

// Making the object touches no Vulkan; that starts in init, so window_hints and window_failure can
// be called before it.
std::unique_ptr<Backend> make_vulkan_backend() { return std::make_unique<VulkanBackend>(); }

}  // namespace vyr::window
