// Tests that use the credential store get a fresh in-memory one.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "services/secret_store.hpp"

namespace corvane_client::persistence::testing {

class MemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<services::InMemorySecretStore>();
        services::set_default_secret_store(store);
    }
    void TearDown() override { services::set_default_secret_store(nullptr); }
    std::shared_ptr<services::InMemorySecretStore> store;
};

}  // namespace corvane_client::persistence::testing
