#include "jni/startup.h"

#include <gtest/gtest.h>

#include "host/host_binding.h"
#include "host/process_slots.h"
#include "ops/fw_device_registry.h"
#include "platform/sockets_layer.h"
#include "transport/upload_source_registry.h"

namespace swl {
namespace {

// With the sockets layer refusing, start-up must stop before its first use of
// the JNI environment (null here) and leave every slot as it was.
TEST(Startup, RefusedSocketsLayerCreatesNothing) {
    sockets_layer_refuse_start_for_test(true);
    EXPECT_EQ(dll_initialize(nullptr, nullptr), -1);
    sockets_layer_refuse_start_for_test(false);
    EXPECT_EQ(sockets_layer_start_count(), 0);
    EXPECT_EQ(url_scheme.load(), nullptr);
    EXPECT_EQ(host_vm.load(), nullptr);
    EXPECT_EQ(host_object.load(), nullptr);
    EXPECT_EQ(upload_source_tree.load(), nullptr);
    EXPECT_EQ(fw_device_tree.load(), nullptr);
}

// A JNI environment whose virtual machine cannot be had: start-up fails after
// the sockets layer started, and must not leave that start counted, since the
// host does not call dll_finished after a failed dll_initialize.
jint refuse_vm(JNIEnv*, JavaVM** vm) {
    *vm = nullptr;
    return JNI_ERR;
}

TEST(Startup, FailedBindStopsTheSocketsLayerAgain) {
    JNINativeInterface_ table{};
    table.GetJavaVM = refuse_vm;
    JNIEnv env{};
    env.functions = &table;
    EXPECT_EQ(dll_initialize(&env, nullptr), -1);
    EXPECT_EQ(sockets_layer_start_count(), 0);
    EXPECT_EQ(host_object.load(), nullptr);
}

TEST(Startup, FinishedWithoutStartFails) {
    EXPECT_EQ(dll_finished(), -1);
}

} // namespace
} // namespace swl
