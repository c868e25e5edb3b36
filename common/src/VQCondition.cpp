/*
 * Ties a pthread condition variable to one VQThreadLock, which the caller of Wait must hold
 * because pthread_cond_wait releases and retakes it.
 */
#include "VQCondition.h"

VQCondition::VQCondition(VQThreadLock* lock) : lock_(lock) { pthread_cond_init(&cond_, nullptr); }

VQCondition::~VQCondition() { pthread_cond_destroy(&cond_); }

int VQCondition::Wait() { return pthread_cond_wait(&cond_, &lock_->mutex.mutex_); }

int VQCondition::Signal() { return pthread_cond_signal(&cond_); }

int VQCondition::Broadcast() { return pthread_cond_broadcast(&cond_); }
